// Node parameters together with a browse position.
#pragma once

#include "opcserver/base/OPCBrowsePathParameters.h"
#include "opcserver/base/OPCNodeParameters.h"

class COPCNodeParametersExt : public COPCNodeParameters, public COPCBrowsePathParameters
{
public:
    COPCNodeParametersExt() = default;
    explicit COPCNodeParametersExt(LPCSTR itemID);
    COPCNodeParametersExt(const COPCNodeParametersExt& other);

    // The node part, then the browse-path part.
    COPCNodeParametersExt& operator=(const COPCNodeParametersExt& other);
};
