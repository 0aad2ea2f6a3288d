// The process-wide defaults of the configuration's [ROOT] row, read when channel rows
// are parsed. Before any [ROOT] row every value is 0 and the text empty; each [ROOT]
// row sets them all again, so only channel rows after it see its values.
#pragma once

#include "mbus/config/MBusPollSettings.h"

// What a [ROOT] row's empty column gives.
namespace RootDefault
{
inline constexpr int Retries = 1;
inline constexpr int ResponseTimeout = 3000;
inline constexpr int BackOff = 120000;
inline constexpr int Pause = 50;
inline constexpr int CacheTime = 30000;
inline constexpr int MaxTelegrams = 100;
inline constexpr int InitMode = 1;
inline constexpr int ResetSubCode = -1;
inline constexpr int ConnectOnDemand = 0;
inline constexpr int IdleDisconnect = 20000;
} // namespace RootDefault

class CMBusRootDefaults
{
public:
    CMBusRootDefaults();

    // The row's columns 8 to 18, each empty one and each negative time from
    // RootDefault; false without a change when the row has fewer than 19 fields.
    bool ParseRootRow(const CStringArray& row);

    CMBusPollSettings poll;
    int connectOnDemand = 0;
    int idleDisconnect = 0; // ms
    // The negative times of the last row parsed.
    CMBusTimeReplacements replacedTimes;
};
