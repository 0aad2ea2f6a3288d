/*
 * Reads always give a fixed FALSE record. Writes convert the value in place to VT_BOOL and call
 * the subclass's RunAction only for TRUE.
 */
#include "opcserver/leaves/QELActionLeaf.h"

#include "opcserver/runtime/AbstractComponent.h"
#include "opcserver/runtime/IORequest.h"
#include "platform/InvalidArgException.h"

CQELActionLeaf::CQELActionLeaf(LPCSTR name) : CQELLeaf(name)
{
    SetCanonicalDataType(VT_BOOL);
}

void CQELActionLeaf::ReadDevice(CVTQ& vtq, HRESULT& result)
{
    VARIANT idle;
    VariantInit(&idle);
    idle.vt = VT_BOOL;
    idle.boolVal = VARIANT_FALSE;
    vtq.Set(idle, GetAttachedComponent()->GetCurrentTime(), IdleReadQuality);
    result = S_OK;
}

void CQELActionLeaf::WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result)
{
    EnsureArgument((writeFlags & WriteFlagValueGiven) != 0);
    VARIANT& value = vtq.Value();
    // The conversion overwrites the caller's VTQ value, so it holds VT_BOOL afterwards; a nonzero
    // integer, for example, becomes TRUE.
    result = VariantChangeType(&value, &value, 0, VT_BOOL);
    if (FAILED(result))
        return;
    if (value.boolVal != VARIANT_FALSE)
        RunAction();
    result = S_OK;
}
