/*
 * Each DoWork runs one IO cycle of the channel given at construction; the channel must outlive the
 * thread.
 */
#include "opcserver/channels/IOProcessingThread.h"

#include "opcserver/channels/QELChannel.h"
#include "platform/InvalidArgException.h"

CIOProcessingThread::CIOProcessingThread(CQELChannel* channel) : m_channel(channel)
{
    EnsureArgument(channel != nullptr);
}

void CIOProcessingThread::DoWork()
{
    m_channel->ProcessIOOnce();
}
