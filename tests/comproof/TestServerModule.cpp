/*
 * Makes the module set a manual-reset event when its lock count reaches zero; once set, the event
 * stays set.
 */
#include "TestServerModule.h"

CTestServerModule::CTestServerModule() : m_lastUnlock(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CTestServerModule::~CTestServerModule()
{
    if (m_lastUnlock)
        CloseHandle(m_lastUnlock);
}

LONG CTestServerModule::Unlock()
{
    LONG count = CComModule::Unlock();
    if (count == 0)
        SetEvent(m_lastUnlock);
    return count;
}
