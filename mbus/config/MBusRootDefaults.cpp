/*
 * Builds the [ROOT] defaults. The constructor zeroes the values, and each accepted [ROOT] row
 * takes its columns, using RootDefault where a column is empty, then swaps negative times for the
 * same defaults.
 */
#include "mbus/config/MBusRootDefaults.h"

#include "mbus/config/ConfigurationColumns.h"
#include "mbus/config/RowFields.h"

namespace
{
CMBusPollSettings RootRowDefaults()
{
    CMBusPollSettings defaults;
    defaults.retries = RootDefault::Retries;
    defaults.responseTimeout = RootDefault::ResponseTimeout;
    defaults.backOff = RootDefault::BackOff;
    defaults.pause = RootDefault::Pause;
    defaults.cacheTime = RootDefault::CacheTime;
    defaults.maxTelegrams = RootDefault::MaxTelegrams;
    defaults.initMode = RootDefault::InitMode;
    defaults.resetSubCode = RootDefault::ResetSubCode;
    return defaults;
}
} // namespace

CMBusRootDefaults::CMBusRootDefaults()
{
    // Without this loop the values would stay NotSet (-1) until a [ROOT] row arrives.
    for (int i = 0; i < CMBusPollSettings::ValueCount; ++i)
        poll.Value(i) = 0;
}

bool CMBusRootDefaults::ParseRootRow(const CStringArray& row)
{
    if (row.GetSize() < MinFields::Root)
        return false;
    const CMBusPollSettings defaults = RootRowDefaults();
    poll.ReadOrInherit(row, defaults);
    GetIntField(row, ConfigColumn::ConnectOnDemand, connectOnDemand, RootDefault::ConnectOnDemand);
    GetIntField(row, ConfigColumn::IdleDisconnect, idleDisconnect, RootDefault::IdleDisconnect);
    // Only this row's replacements are kept; e.g. a response time-out of -5 becomes 3000 with one
    // entry.
    replacedTimes.clear();
    poll.ReplaceNegativeTimes(defaults, replacedTimes);
    ReplaceNegativeTime(MBusTimeName::IdleDisconnect, idleDisconnect, RootDefault::IdleDisconnect, replacedTimes);
    return true;
}
