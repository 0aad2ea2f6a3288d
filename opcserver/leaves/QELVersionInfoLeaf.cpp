/*
 * Builds an unnamed VT_BSTR leaf whose device read always throws instead of giving a value.
 */
#include "opcserver/leaves/QELVersionInfoLeaf.h"

#include "platform/InvalidArgException.h"

CQELVersionInfoLeaf::CQELVersionInfoLeaf() : CQELLeaf("")
{
    SetCanonicalDataType(VT_BSTR);
}

void CQELVersionInfoLeaf::ReadDevice(CVTQ&, HRESULT&)
{
    ThrowInvalidArgException();
}
