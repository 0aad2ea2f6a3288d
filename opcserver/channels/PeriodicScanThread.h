// The periodic-scan thread of a scanning device channel: runs the channel's periodic
// scan cycle again and again in the multithreaded apartment.
#pragma once

#include "foundation/threads/WorkerThread.h"

class CQELScanningDeviceChannel;

class CPeriodicScanThread : public CWorkerThread
{
public:
    // The channel is not owned and must not be NULL.
    explicit CPeriodicScanThread(CQELScanningDeviceChannel* channel);

protected:
    void DoWork() override;

private:
    CQELScanningDeviceChannel* m_channel;
};
