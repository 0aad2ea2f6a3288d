// Helpers of the worker-thread tests: polling with a deadline, and an error sink that
// records what it is given while it is installed.
#pragma once

#include "foundation/threads/ThreadErrorSink.h"

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Polls until the condition holds or the time runs out; tells which came first.
inline bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds = 5000)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (!condition())
    {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(1);
    }
    return true;
}

class CRecordingErrorSink : public CThreadErrorSink
{
public:
    CRecordingErrorSink() : m_previous(SetInstance(this)) {}
    ~CRecordingErrorSink() override { SetInstance(m_previous); }

    using CReports = std::vector<std::pair<std::string, std::string>>;

    // Failures that ended a thread.
    void Report(LPCSTR threadName, LPCSTR failure) override { Record(m_reports, threadName, failure); }
    // Failures a thread survived.
    void ReportSurvived(LPCSTR threadName, LPCSTR failure) override { Record(m_survived, threadName, failure); }

    CReports GetReports() { return Copy(m_reports); }
    CReports GetSurvivedReports() { return Copy(m_survived); }

private:
    void Record(CReports& reports, LPCSTR threadName, LPCSTR failure)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reports.emplace_back(threadName != nullptr ? threadName : "", failure != nullptr ? failure : "");
    }
    CReports Copy(const CReports& reports)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return reports;
    }

    CThreadErrorSink* m_previous;
    std::mutex m_mutex;
    CReports m_reports;
    CReports m_survived;
};
