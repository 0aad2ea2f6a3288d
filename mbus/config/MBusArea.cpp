/*
 * Fills an area from an [AREA] row, with empty number columns becoming NotSet; a row shorter than
 * MinFields::Area is refused before any field changes.
 */
#include "mbus/config/MBusArea.h"

#include "mbus/config/ConfigurationColumns.h"
#include "mbus/config/RowFields.h"

bool CMBusArea::Parse(const CStringArray& row)
{
    if (row.GetSize() < MinFields::Area)
        return false;
    name = row[ConfigColumn::Area];
    text = row[ConfigColumn::Text];
    poll.ReadOrUnset(row);
    GetIntField(row, ConfigColumn::ConnectOnDemand, connectOnDemand, NotSet);
    GetIntField(row, ConfigColumn::IdleDisconnect, idleDisconnect, NotSet);
    return true;
}
