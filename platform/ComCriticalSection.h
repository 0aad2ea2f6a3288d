// The critical section of a COM object: initialised in a separate step, because its
// initialisation can fail and object creation must report that as an HRESULT.
#pragma once

#include <windows.h>

class CComCriticalSection
{
public:
    CComCriticalSection() noexcept = default;
    ~CComCriticalSection();

    CComCriticalSection(const CComCriticalSection&) = delete;
    CComCriticalSection& operator=(const CComCriticalSection&) = delete;

    // S_OK, or the HRESULT of the Win32 error; a second call does nothing.
    HRESULT Init() noexcept;
    void Term() noexcept;
    bool IsInitialized() const noexcept { return m_initialized; }

    void Lock() noexcept;
    void Unlock() noexcept;

private:
    CRITICAL_SECTION m_section{};
    bool m_initialized = false;
};
