// A kernel mutex; a named one that exists already is opened, as the API does.
#pragma once

#include "foundation/sync/SynObject.h"

class CSynMutex : public CSynObject
{
    DECLARE_DYNAMIC(CSynMutex)

public:
    BOOL Create(BOOL initialOwner, LPCSTR name);
    BOOL Release();
};
