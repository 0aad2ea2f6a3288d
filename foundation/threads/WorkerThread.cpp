/*
 * Keeps the worker thread in the multithreaded apartment, joined after the base class's start-up
 * and left before its shutdown.
 */
#include "foundation/threads/WorkerThread.h"

void CWorkerThread::OnThreadStart()
{
    CBasicWorkerThread::OnThreadStart();
    m_apartment.emplace();
}

void CWorkerThread::OnThreadEnd()
{
    m_apartment.reset();
    CBasicWorkerThread::OnThreadEnd();
}
