// Converts UTC FILETIMEs to local DATEs and remembers each pair, so that a DATE that
// came from a FILETIME here converts back to exactly that FILETIME, free of the
// double's rounding. No lock: one thread at a time uses an instance.
#pragma once

#include "platform/Object.h"

#include <windows.h>

#include <map>

class CFileTimeToDateRoundTrip : public virtual CObject
{
public:
    bool FileTimeToDate(const FILETIME* utc, DATE& local);
    bool DateToFileTime(const DATE* local, FILETIME& utc);

    static CFileTimeToDateRoundTrip& GetInstance();

private:
    std::map<DATE, FILETIME> m_converted;
};
