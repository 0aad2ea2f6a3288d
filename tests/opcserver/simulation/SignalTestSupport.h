// What the signal tests share: a component whose clock is the installed time source,
// a fake time source installed for a test (system time and tick clock), and the
// moments the waveform tables are read at.
#pragma once

#include "foundation/time/FileTime.h"
#include "opcserver/runtime/QELSignal.h"
#include "tests/opcserver/channels/ChannelTestSupport.h"
#include "tests/opcserver/runtime/StubComponent.h"
#include "tests/support/FakeTimeSource.h"

// 2024-01-01 00:00:00 UTC: a whole minute.
inline constexpr ULONGLONG WholeMinute = 133485408000000000ULL;
inline constexpr ULONGLONG FileTimeUnitsPerMillisecond = 10000;

class CClockComponent : public CStubComponent
{
public:
    FILETIME GetCurrentTime() override { return CQELComponentBase::GetCurrentTime(); }
};

// Installs a fake clock at the whole minute with the tick count at startTick.
class CSignalClock
{
public:
    explicit CSignalClock(DWORD startTick = 100000)
    {
        m_time.m_tick = startTick;
        SetMilliseconds(0);
    }

    // The system time the given milliseconds after the whole minute.
    void SetMilliseconds(ULONGLONG milliseconds)
    {
        m_time.m_systemTime = UInt64ToFileTime(WholeMinute + milliseconds * FileTimeUnitsPerMillisecond);
    }
    FILETIME Now() const { return m_time.m_systemTime; }
    void AdvanceTick(DWORD milliseconds) { m_time.m_tick += milliseconds; }

private:
    CFakeTimeSource m_time;
    CScopedTestClock m_scope{&m_time};
};
