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

    void Report(LPCSTR threadName, LPCSTR failure) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.emplace_back(threadName, failure);
    }

    std::vector<std::pair<std::string, std::string>> GetReports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    CThreadErrorSink* m_previous;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_reports;
};
