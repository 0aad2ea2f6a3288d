/*
 * Fills a group from a [GROUP] row, with empty poll columns NotSet; a short row is refused and
 * nothing changes.
 */
#include "mbus/config/MBusDeviceGroup.h"

#include "mbus/config/ConfigurationColumns.h"

bool CMBusDeviceGroup::Parse(const CStringArray& row)
{
    if (row.GetSize() < MinFields::Group)
        return false;
    name = row[ConfigColumn::Group];
    text = row[ConfigColumn::Text];
    poll.ReadOrUnset(row);
    return true;
}
