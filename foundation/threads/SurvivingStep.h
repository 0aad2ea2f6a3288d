// One step of a worker's unit of work that must not end the thread when it fails, such
// as one request of a batch: the failure is reported to the error sink as survived and
// comes back as the HRESULT of the exception (ExceptionBarrier's mapping).
#pragma once

#include "foundation/threads/ThreadErrorSink.h"
#include "platform/ExceptionBarrier.h"

#include <windows.h>

#include <utility>

template <class Step>
HRESULT RunSurvivingStep(LPCSTR threadName, Step&& step) noexcept
{
    try
    {
        std::forward<Step>(step)();
        return S_OK;
    }
    catch (...)
    {
        const HRESULT result = HResultFromCurrentException();
        try
        {
            CThreadErrorSink::GetInstance().ReportSurvived(threadName, DescribeCurrentException().c_str());
        }
        catch (...)
        {
            // A sink that cannot report has nowhere to report to.
        }
        return result;
    }
}
