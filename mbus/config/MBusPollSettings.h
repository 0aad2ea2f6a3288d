// The settings a device's polls run with (configuration columns 8 to 16), as [ROOT],
// areas, channels, groups and devices carry them. Inheritance marks: -1 for a value,
// the empty text for the data-send bytes, mean "not set".
#pragma once

#include "mbus/config/MBusTimeReplacement.h"
#include "platform/String.h"
#include "platform/StringArray.h"

inline constexpr int NotSet = -1;

struct CMBusPollSettings
{
    // Columns 8 to 15, in column order.
    static constexpr int FirstValueColumn = 8;
    static constexpr int ValueCount = 8;
    static constexpr int DataSendColumn = 16;

    int retries = NotSet;
    int responseTimeout = NotSet; // ms
    int backOff = NotSet;         // ms after a failed exchange
    int pause = NotSet;           // ms after a good answer
    int cacheTime = NotSet;       // ms
    int maxTelegrams = NotSet;    // answer telegrams per poll
    int initMode = NotSet;
    int resetSubCode = NotSet;    // application-reset sub-code; negative: none
    CString dataSend;             // hexadecimal text

    // The value of column FirstValueColumn + index.
    int& Value(int index);
    int Value(int index) const;

    // Every value and the text := that of the row, or fallback's where the column is empty.
    void ReadOrInherit(const CStringArray& row, const CMBusPollSettings& fallback);
    // Every value still NotSet and an empty text := fallback's.
    void FillUnset(const CMBusPollSettings& fallback);
    // Every value := the row's, NotSet where empty; the text := the row's.
    void ReadOrUnset(const CStringArray& row);
    // Each time (response time-out, back-off, pause, cache time) still negative :=
    // fallback's, appended to replaced.
    void ReplaceNegativeTimes(const CMBusPollSettings& fallback, CMBusTimeReplacements& replaced);
};
