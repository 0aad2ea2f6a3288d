/*
 * Joins the node parameters and a browse position over one virtual CObject; assignment updates the
 * node part first, then the browse part, each running its own hooks.
 */
#include "opcserver/base/OPCNodeParametersExt.h"

COPCNodeParametersExt::COPCNodeParametersExt(LPCSTR itemID) : COPCNodeParameters(itemID)
{
}

COPCNodeParametersExt::COPCNodeParametersExt(const COPCNodeParametersExt& other)
    : CObject(other), COPCNodeParameters(other), COPCBrowsePathParameters(other)
{
}

COPCNodeParametersExt& COPCNodeParametersExt::operator=(const COPCNodeParametersExt& other)
{
    COPCNodeParameters::operator=(other);
    COPCBrowsePathParameters::operator=(other);
    return *this;
}
