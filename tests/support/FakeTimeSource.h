// A time source whose tick count and system time the test sets, and its installation
// as the process-wide source for one scope.
#pragma once

#include "foundation/time/TimeSource.h"

#include <atomic>

class CFakeTimeSource : public CTimeSource
{
public:
    DWORD ReadTickCount() override { return m_tick.load(); }
    FILETIME ReadSystemTime() override { return m_systemTime; }

    std::atomic<DWORD> m_tick{0};
    FILETIME m_systemTime{};
};

class CScopedTimeSource
{
public:
    explicit CScopedTimeSource(CTimeSource* source) : m_previous(CTimeSource::SetInstance(source)) {}
    ~CScopedTimeSource() { CTimeSource::SetInstance(m_previous); }

    CScopedTimeSource(const CScopedTimeSource&) = delete;
    CScopedTimeSource& operator=(const CScopedTimeSource&) = delete;

private:
    CTimeSource* m_previous;
};
