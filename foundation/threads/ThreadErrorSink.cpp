/*
 * Formats a thread failure as one line and writes it to the debugger output and to stderr. Also
 * holds the process-wide sink: an atomic pointer to an installed sink, or a function-local default
 * built on first use when none is installed. DescribeCurrentException rethrows the exception in
 * flight and picks its text by its type.
 */
#include "foundation/threads/ThreadErrorSink.h"

#include "platform/Exception.h"

#include <atomic>
#include <cstdio>
#include <exception>

namespace
{
constexpr const char* NoMessage = "<No Message>";

CThreadErrorSink& DefaultSink()
{
    static CThreadErrorSink sink;
    return sink;
}

std::atomic<CThreadErrorSink*> installedSink{nullptr};

void WriteLine(const std::string& line)
{
    OutputDebugStringA(line.c_str());
    std::fputs(line.c_str(), stderr);
}

std::string Text(LPCSTR text)
{
    // Null becomes an empty string, because building a std::string from a null pointer is
    // undefined.
    return text != nullptr ? text : "";
}
}

void CThreadErrorSink::Report(LPCSTR threadName, LPCSTR failure)
{
    WriteLine("Thread \"" + Text(threadName) + "\" failed: " + Text(failure) + "\n");
}

void CThreadErrorSink::ReportSurvived(LPCSTR threadName, LPCSTR failure)
{
    WriteLine("Thread \"" + Text(threadName) + "\" survived a failure: " + Text(failure) + "\n");
}

CThreadErrorSink& CThreadErrorSink::GetInstance()
{
    CThreadErrorSink* sink = installedSink.load();
    // Readers take no lock, so an installed sink must stay alive until it is replaced.
    return sink != nullptr ? *sink : DefaultSink();
}

CThreadErrorSink* CThreadErrorSink::SetInstance(CThreadErrorSink* sink)
{
    CThreadErrorSink* previous = installedSink.exchange(sink);
    // Returns the default rather than null when nothing was installed, so the result can always be
    // passed back to SetInstance to restore the earlier sink.
    return previous != nullptr ? previous : &DefaultSink();
}

std::string DescribeCurrentException() noexcept
{
    try
    {
        try
        {
            // Rethrowing is how the type of the exception in flight is recovered; outside a catch
            // handler there is none, and throw; calls std::terminate.
            throw;
        }
        catch (const char* text)
        {
            return text != nullptr ? text : NoMessage;
        }
        catch (const CException& exception)
        {
            const char* text = exception.GetErrorText();
            return text != nullptr ? text : NoMessage;
        }
        catch (const std::exception& exception)
        {
            return exception.what();
        }
        catch (...)
        {
            return NoMessage;
        }
    }
    catch (...)
    {
        // Building the text itself failed (out of memory).
        return std::string();
    }
}
