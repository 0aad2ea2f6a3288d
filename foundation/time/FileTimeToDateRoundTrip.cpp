/*
 * Stores the FILETIME of each successful conversion under the DATE it produced, and looks that
 * DATE up before converting back.
 */
#include "foundation/time/FileTimeToDateRoundTrip.h"

#include "foundation/time/VariantTime.h"
#include "platform/InvalidArgException.h"

bool CFileTimeToDateRoundTrip::FileTimeToDate(const FILETIME* utc, DATE& local)
{
    EnsureArgument(utc != nullptr);
    if (!FileTimeToLocalVariantTime(utc, local))
        return false;
    // A later FILETIME that yields the same DATE replaces the earlier pair; entries are never
    // removed.
    m_converted[local] = *utc;
    return true;
}

bool CFileTimeToDateRoundTrip::DateToFileTime(const DATE* local, FILETIME& utc)
{
    EnsureArgument(local != nullptr);
    const auto converted = m_converted.find(*local);
    if (converted != m_converted.end())
    {
        utc = converted->second;
        return true;
    }
    // A DATE not produced here is converted by calculation, with the double's rounding.
    return LocalVariantTimeToFileTime(local, utc);
}

CFileTimeToDateRoundTrip& CFileTimeToDateRoundTrip::GetInstance()
{
    static CFileTimeToDateRoundTrip instance;
    return instance;
}
