/*
 * Implements the client's IOPCShutdown callback. Each request is counted and printed, the optional
 * step runs during the first request only, and a manual-reset event lets another thread wait until
 * a request has arrived.
 */
#include "tools/opcclient/OpcShutdownSink.h"

#include "tools/opcclient/OpcText.h"

#include <cstdio>
#include <utility>

HRESULT COpcShutdownSink::FinalConstruct()
{
    m_arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return m_arrived != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

void COpcShutdownSink::FinalRelease()
{
    if (m_arrived != nullptr)
        CloseHandle(m_arrived);
}

STDMETHODIMP COpcShutdownSink::ShutdownRequest(LPCWSTR szReason)
{
    ++m_requests;
    std::printf("ShutdownRequest: \"%s\"\n", szReason != nullptr ? COpcText::Utf8(szReason).c_str() : "(null)");
    // std::exchange empties the stored step before calling it, so it cannot run a second time.
    if (m_requests == 1 && m_onRequest)
        std::exchange(m_onRequest, nullptr)();
    SetEvent(m_arrived);
    return S_OK;
}

bool COpcShutdownSink::WaitForRequest(DWORD milliseconds) const
{
    return WaitForSingleObject(m_arrived, milliseconds) == WAIT_OBJECT_0;
}
