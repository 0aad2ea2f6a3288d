/*
 * Converts a value record into the OPC DA 3.0 value structure. Quality and timestamp are written
 * only after the value copy succeeds, so a failure leaves them unchanged.
 */
#include "opcserver/base/OPCWrappers.h"

#include "foundation/com/HResultTrap.h"
#include "platform/InvalidArgException.h"

void InitOPCITEMVQT(OPCITEMVQT* dest)
{
    EnsureArgument(dest != nullptr);
    ZeroMemory(dest, sizeof(*dest));
    VariantInit(&dest->vDataValue);
}

HRESULT CopyVTQToOPCITEMVQT(OPCITEMVQT* dest, const CVTQ& source)
{
    EnsureArgument(dest != nullptr);
    // dest's value must already be a valid VARIANT, because VariantCopy frees it first.
    const HRESULT hr = VariantCopy(&dest->vDataValue, const_cast<VARIANT*>(&source.GetValue()));
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    dest->wQuality = source.GetQuality();
    dest->bQualitySpecified = TRUE;
    dest->ftTimeStamp = source.GetTimeStamp();
    dest->bTimeStampSpecified = TRUE;
    return S_OK;
}
