/*
 * Passes the scan-thread start and stop straight to the scanning device channel base and adds
 * nothing of its own.
 */
#include "mbus/channels/MBusChannel.h"

CMBusChannel::CMBusChannel() = default;

CMBusChannel::~CMBusChannel() = default;

void CMBusChannel::StartScanThreads()
{
    CQELScanningDeviceChannel::StartScanThreads();
}

void CMBusChannel::StopScanThreads()
{
    CQELScanningDeviceChannel::StopScanThreads();
}
