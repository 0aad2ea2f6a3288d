// One item of a shape group as the client added it.
#pragma once

#include "idl/OpcDa.h"

#include <string>
#include <vector>

namespace OpcShapes
{
struct CShapeItem
{
    std::wstring itemId;
    std::wstring accessPath;
    OPCHANDLE hClient = 0;
    OPCHANDLE hServer = 0;
    BOOL active = TRUE;
    VARTYPE requestedType = VT_EMPTY;
    std::vector<BYTE> blob;
};
}
