// One record of the trace port for a frame sent or a piece of an answer received. The
// trace port itself is not in the driver yet, so records go nowhere.
#pragma once

#include <windows.h>

class CMBusChannelBranch;
class CMBusDeviceBranch;

inline void SendTracePortRecord(const CMBusChannelBranch*, const CMBusDeviceBranch*, const BYTE*, int, int)
{
}
