// Item parameters together with a browse position.
#pragma once

#include "opcserver/base/OPCBrowsePathParameters.h"
#include "opcserver/base/OPCItemParameters.h"

class COPCItemParametersExt : public COPCItemParameters, public COPCBrowsePathParameters
{
public:
    COPCItemParametersExt() = default;
    COPCItemParametersExt(LPCSTR itemID, LPCSTR accessPath, VARTYPE requestedDataType);
    COPCItemParametersExt(const COPCItemParametersExt& other);

    // The item part, then the browse-path part.
    COPCItemParametersExt& operator=(const COPCItemParametersExt& other);
};
