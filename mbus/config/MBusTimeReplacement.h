// A time setting (ms) still negative once inherited, and the value used instead. The
// times are waited for as unsigned values, so a negative one would hold a channel for
// weeks or for ever; it takes the value its row would have inherited.
#pragma once

#include <vector>

// The time settings by the names their load notes give them.
namespace MBusTimeName
{
inline constexpr char ResponseTimeout[] = "response time-out";
inline constexpr char BackOff[] = "back-off";
inline constexpr char Pause[] = "pause";
inline constexpr char CacheTime[] = "cache time";
inline constexpr char IdleDisconnect[] = "idle-disconnect time";
} // namespace MBusTimeName

struct CMBusTimeReplacement
{
    const char* name;
    int configured;
    int used;
};

using CMBusTimeReplacements = std::vector<CMBusTimeReplacement>;

// A negative value := fallback, and the replacement appended.
void ReplaceNegativeTime(const char* name, int& value, int fallback, CMBusTimeReplacements& replaced);
