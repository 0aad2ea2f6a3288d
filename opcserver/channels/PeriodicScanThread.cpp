/*
 * Each DoWork runs one periodic scan of the channel given at construction; the channel must
 * outlive the thread.
 */
#include "opcserver/channels/PeriodicScanThread.h"

#include "opcserver/channels/QELScanningDeviceChannel.h"
#include "platform/InvalidArgException.h"

CPeriodicScanThread::CPeriodicScanThread(CQELScanningDeviceChannel* channel) : m_channel(channel)
{
    EnsureArgument(channel != nullptr);
}

void CPeriodicScanThread::DoWork()
{
    m_channel->PeriodicScanOnce();
}
