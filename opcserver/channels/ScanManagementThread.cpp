/*
 * Each worker-thread cycle runs one scan-management cycle of the channel, which the constructor
 * requires to be non-NULL.
 */
#include "opcserver/channels/ScanManagementThread.h"

#include "opcserver/channels/QELDeviceChannel.h"
#include "platform/InvalidArgException.h"

CScanManagementThread::CScanManagementThread(CQELDeviceChannel* channel) : m_channel(channel)
{
    EnsureArgument(channel != nullptr);
}

void CScanManagementThread::DoWork()
{
    m_channel->ScanManagementOnce();
}
