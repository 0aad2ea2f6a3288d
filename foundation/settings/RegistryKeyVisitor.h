// Called by CAbstractRegistry::EnumSubKeys for each sub-key name; false stops the walk.
#pragma once

#include <windows.h>

class CRegistryKeyVisitor
{
public:
    virtual ~CRegistryKeyVisitor() = default;
    virtual bool Visit(LPCSTR name, void* argument) = 0;
};
