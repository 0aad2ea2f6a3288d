// The IO thread of a channel: runs the channel's IO cycle again and again in the
// multithreaded apartment.
#pragma once

#include "foundation/threads/WorkerThread.h"

class CQELChannel;

class CIOProcessingThread : public CWorkerThread
{
public:
    // The channel is not owned and must not be NULL.
    explicit CIOProcessingThread(CQELChannel* channel);

protected:
    void DoWork() override;

private:
    CQELChannel* m_channel;
};
