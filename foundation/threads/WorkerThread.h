// A worker whose thread runs in the multithreaded COM apartment. Overriding threads
// call OnThreadStart of this class first and OnThreadEnd last.
#pragma once

#include "foundation/threads/BasicWorkerThread.h"
#include "foundation/com/MultithreadedApartment.h"

#include <optional>

class CWorkerThread : public CBasicWorkerThread
{
protected:
    void OnThreadStart() override;
    void OnThreadEnd() override;

private:
    // Lives on the worker thread from OnThreadStart to OnThreadEnd.
    std::optional<CMultithreadedApartment> m_apartment;
};
