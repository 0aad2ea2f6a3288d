/*
 * Holds one level of the poll settings and moves values between levels. ValueFields maps each
 * index to its member in column order, so the loops in ReadOrInherit, FillUnset and ReadOrUnset
 * cover columns 8 to 15 and handle the data-send text separately.
 */
#include "mbus/config/MBusPollSettings.h"

#include "mbus/config/RowFields.h"
#include "platform/InvalidArgException.h"

namespace
{
constexpr int CMBusPollSettings::*ValueFields[CMBusPollSettings::ValueCount] = {
    &CMBusPollSettings::retries,   &CMBusPollSettings::responseTimeout, &CMBusPollSettings::backOff,
    &CMBusPollSettings::pause,     &CMBusPollSettings::cacheTime,       &CMBusPollSettings::maxTelegrams,
    &CMBusPollSettings::initMode,  &CMBusPollSettings::resetSubCode};
} // namespace

int& CMBusPollSettings::Value(int index)
{
    // An index outside 0 to 7 is refused by EnsureArgument instead of reading past the table.
    EnsureArgument(index >= 0 && index < ValueCount);
    return this->*ValueFields[index];
}

int CMBusPollSettings::Value(int index) const
{
    EnsureArgument(index >= 0 && index < ValueCount);
    return this->*ValueFields[index];
}

void CMBusPollSettings::ReadOrInherit(const CStringArray& row, const CMBusPollSettings& fallback)
{
    for (int i = 0; i < ValueCount; ++i)
        GetIntField(row, FirstValueColumn + i, Value(i), fallback.Value(i));
    dataSend = TextOrDefault(FieldText(row, DataSendColumn), fallback.dataSend);
}

void CMBusPollSettings::FillUnset(const CMBusPollSettings& fallback)
{
    for (int i = 0; i < ValueCount; ++i)
    {
        // A configured -1 equals NotSet, so it is filled from fallback just like an empty column.
        if (Value(i) == NotSet)
            Value(i) = fallback.Value(i);
    }
    if (dataSend.IsEmpty())
        dataSend = fallback.dataSend;
}

void CMBusPollSettings::ReadOrUnset(const CStringArray& row)
{
    for (int i = 0; i < ValueCount; ++i)
        GetIntField(row, FirstValueColumn + i, Value(i), NotSet);
    dataSend = FieldText(row, DataSendColumn);
}

void CMBusPollSettings::ReplaceNegativeTimes(const CMBusPollSettings& fallback, CMBusTimeReplacements& replaced)
{
    // Retries, telegram count, init mode and reset sub-code are left alone; entries are appended
    // in this order.
    ReplaceNegativeTime(MBusTimeName::ResponseTimeout, responseTimeout, fallback.responseTimeout, replaced);
    ReplaceNegativeTime(MBusTimeName::BackOff, backOff, fallback.backOff, replaced);
    ReplaceNegativeTime(MBusTimeName::Pause, pause, fallback.pause, replaced);
    ReplaceNegativeTime(MBusTimeName::CacheTime, cacheTime, fallback.cacheTime, replaced);
}
