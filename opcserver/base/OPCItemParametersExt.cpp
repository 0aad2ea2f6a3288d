/*
 * Joins the item parameters and a browse position over one shared virtual CObject; the value
 * constructor leaves the browse part at its defaults, rooted with an empty path.
 */
#include "opcserver/base/OPCItemParametersExt.h"

COPCItemParametersExt::COPCItemParametersExt(LPCSTR itemID, LPCSTR accessPath, VARTYPE requestedDataType)
    : COPCItemParameters(itemID, accessPath, requestedDataType)
{
}

// The shared virtual base is copied once here, then each part is copied without hooks.
COPCItemParametersExt::COPCItemParametersExt(const COPCItemParametersExt& other)
    : CObject(other), COPCItemParameters(other), COPCBrowsePathParameters(other)
{
}

// The item hooks run first, then the browse-path hooks.
COPCItemParametersExt& COPCItemParametersExt::operator=(const COPCItemParametersExt& other)
{
    COPCItemParameters::operator=(other);
    COPCBrowsePathParameters::operator=(other);
    return *this;
}
