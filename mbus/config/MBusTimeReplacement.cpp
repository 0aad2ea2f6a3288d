/*
 * Swaps a negative time for its fallback and records both values for the load note.
 */
#include "mbus/config/MBusTimeReplacement.h"

void ReplaceNegativeTime(const char* name, int& value, int fallback, CMBusTimeReplacements& replaced)
{
    if (value >= 0)
        return;
    replaced.push_back(CMBusTimeReplacement{name, value, fallback});
    value = fallback;
}
