// The provider behind every CSynObject: waits on the objects' kernel handles.
// Stateless; one process-wide instance shared by all threads.
#pragma once

#include "foundation/sync/AbstractSynProvider.h"

class CSynProvider : public CAbstractSynProvider
{
public:
    static CSynProvider& GetInstance();

    using CAbstractSynProvider::WaitForMultiple;
    using CAbstractSynProvider::WaitForSingle;

    CAbstractSynEvent* NewEvent() override;
    DWORD WaitForMultiple(DWORD count, CAbstractSynObject** objects, BOOL waitAll,
                          DWORD milliseconds) override;
    DWORD WaitForSingle(CAbstractSynObject* object, DWORD milliseconds) override;
};
