/*
 * Small conversions between HRESULT, bool and VARIANT_BOOL, plus a way to combine two results.
 * HResultToBool is the only function that raises, and ReplaceEFail the only one that passes the
 * trap check.
 */
#include "foundation/com/HResultConventions.h"

#include "foundation/com/HResultTrap.h"
#include "platform/OleException.h"

HRESULT CombineHResults(HRESULT first, HRESULT second)
{
    if (FAILED(first))
        return first;
    if (FAILED(second))
        return second;
    // When both succeed, a non-S_OK code wins. S_OK then S_FALSE gives S_FALSE, and S_FALSE then
    // S_OK also gives S_FALSE.
    return first != S_OK ? first : second;
}

HRESULT HResultFromBool(bool value)
{
    return value ? S_OK : S_FALSE;
}

bool HResultToBool(HRESULT hr)
{
    if (FAILED(hr))
        ThrowOleException(E_FAIL);
    return hr == S_OK;
}

HRESULT ReplaceEFail(HRESULT hr, HRESULT replacement)
{
    return CHECK_HRESULT(hr == E_FAIL ? replacement : hr);
}

bool IsRpcOrWin32Failure(HRESULT hr)
{
    const int facility = HRESULT_FACILITY(hr);
    // FAILED is tested as well, because a success code can also carry the RPC or WIN32 facility.
    return FAILED(hr) && (facility == FACILITY_RPC || facility == FACILITY_WIN32);
}

VARIANT_BOOL VariantBoolFromBool(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

bool BoolFromVariantBool(VARIANT_BOOL value)
{
    // Any nonzero value counts as true, not only VARIANT_TRUE.
    return value != VARIANT_FALSE;
}
