// The scan-management thread of a device channel: runs the channel's scan-management
// cycle again and again in the multithreaded apartment.
#pragma once

#include "foundation/threads/WorkerThread.h"

class CQELDeviceChannel;

class CScanManagementThread : public CWorkerThread
{
public:
    // The channel is not owned and must not be NULL.
    explicit CScanManagementThread(CQELDeviceChannel* channel);

protected:
    void DoWork() override;

private:
    CQELDeviceChannel* m_channel;
};
