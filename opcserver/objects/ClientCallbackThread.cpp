#include "opcserver/objects/ClientCallbackThread.h"

#include <algorithm>
#include <vector>

namespace
{
// Detached threads until they have ended. Never destroyed: at process exit a thread
// still stuck in a client's callback is simply ended with the process.
class CDetachedThreads
{
public:
    static CDetachedThreads& GetInstance()
    {
        static CDetachedThreads* instance = new CDetachedThreads;
        return *instance;
    }

    void Add(std::unique_ptr<CClientCallbackThread> thread)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        DeleteEnded();
        m_threads.push_back(std::move(thread));
    }

    void Reap()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        DeleteEnded();
    }

private:
    void DeleteEnded()
    {
        // A thread that is no longer active has left its body; its destructor waits for
        // the last step of the body to leave the thread's lock.
        m_threads.erase(std::remove_if(m_threads.begin(), m_threads.end(),
                                       [](const std::unique_ptr<CClientCallbackThread>& thread) {
                                           return !thread->IsActive();
                                       }),
                        m_threads.end());
    }

    std::mutex m_lock;
    std::vector<std::unique_ptr<CClientCallbackThread>> m_threads;
};
}

bool CClientCallbackThread::EnterCallback()
{
    std::lock_guard<std::mutex> lock(m_gate);
    if (m_stopping || m_detached)
        return false;
    m_inCallback = true;
    return true;
}

bool CClientCallbackThread::LeaveCallback()
{
    std::lock_guard<std::mutex> lock(m_gate);
    m_inCallback = false;
    return !m_detached;
}

void CClientCallbackThread::StopOrDetach(std::unique_ptr<CClientCallbackThread>& thread)
{
    if (!thread)
        return;
    CDetachedThreads::GetInstance().Reap();
    bool detach = false;
    {
        std::lock_guard<std::mutex> lock(thread->m_gate);
        if (thread->m_inCallback)
        {
            detach = true;
            thread->m_detached = true;
            thread->RequestStopWhileRunning();
        }
        else
            thread->m_stopping = true;
    }
    if (detach)
    {
        CDetachedThreads::GetInstance().Add(std::move(thread));
        return;
    }
    thread->Stop();
    thread.reset();
}

