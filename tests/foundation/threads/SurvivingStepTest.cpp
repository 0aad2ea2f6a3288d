/*
 * Checks how RunSurvivingStep turns the outcome of a step into an HRESULT plus survived reports,
 * with a fresh sink installed for each case. Success gives S_OK and no report. An invalid-argument
 * failure gives E_INVALIDARG, and an OLE exception keeps its own status. A runtime error, thrown
 * text or any other thrown value gives E_FAIL, reported with its message or a placeholder. No case
 * may file a thread-ending report.
 */
#include "foundation/threads/SurvivingStep.h"

#include "platform/InvalidArgException.h"
#include "platform/OleException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
class CSurvivedSink : public CThreadErrorSink
{
public:
    // Installs itself on construction and puts the previous sink back on destruction, so each
    // case's reports stay apart.
    CSurvivedSink() : m_previous(SetInstance(this)) {}
    ~CSurvivedSink() override { SetInstance(m_previous); }

    void Report(LPCSTR, LPCSTR) override { ++m_ended; }
    void ReportSurvived(LPCSTR threadName, LPCSTR failure) override
    {
        m_survived.push_back(std::string(threadName) + ": " + failure);
    }

    int m_ended = 0;
    std::vector<std::string> m_survived;

private:
    CThreadErrorSink* m_previous;
};

struct StepCase
{
    const char* name;
    std::function<void()> step;
    HRESULT result;
    const char* report;
};

TEST(SurvivingStep, FailureBecomesItsHResultAndASurvivedReport)
{
    const StepCase cases[] = {
        {"success", [] {}, S_OK, nullptr},
        {"broken precondition", [] { ThrowInvalidArgException(); }, E_INVALIDARG, "IO: Invalid argument."},
        {"runtime error", [] { throw std::runtime_error("Link lost."); }, E_FAIL, "IO: Link lost."},
        {"OLE status", [] { ThrowOleException(static_cast<HRESULT>(0xC0040004)); }, static_cast<HRESULT>(0xC0040004),
         nullptr},
        {"text", [] { throw "Plain text."; }, E_FAIL, "IO: Plain text."},
        {"anything else", [] { throw 42; }, E_FAIL, "IO: <No Message>"},
    };
    for (const StepCase& stepCase : cases)
    {
        SCOPED_TRACE(stepCase.name);
        CSurvivedSink sink;
        EXPECT_EQ(stepCase.result, RunSurvivingStep("IO", stepCase.step));
        EXPECT_EQ(0, sink.m_ended);
        if (stepCase.result == S_OK) {
            EXPECT_TRUE(sink.m_survived.empty());
        } else {
            ASSERT_EQ(1u, sink.m_survived.size());
        }
        // The OLE case gives no expected text, so only the count of its reports is checked.
        if (stepCase.report != nullptr) {
            EXPECT_EQ(stepCase.report, sink.m_survived[0]);
        }
    }
}
}
