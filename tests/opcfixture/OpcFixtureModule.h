// The test server's module: the runtime module without a type library of its own.
#pragma once

#include "opcserver/runtime/QELModule.h"

class COpcFixtureModule : public CQELModule
{
public:
    COpcFixtureModule() { m_registerTypeLib = FALSE; }
};
