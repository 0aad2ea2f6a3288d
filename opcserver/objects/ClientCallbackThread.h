// A server object's thread that calls its client back (data changes, keep-alives, IO
// completions). A client may release its last server reference inside such a
// callback: on this very thread, or on an RPC thread while this one waits for the
// client to return. The server's release must then not wait for this thread, or both
// would wait for each other. So the thread marks the span of each callback; a release
// that finds it inside one detaches it instead of waiting. A detached thread ends after
// that callback by itself, touching nothing of the server on the way out, and its object
// is deleted later, once it has ended. It holds no module lock: a thread stuck in the
// callback of a client that died must not keep the server process alive.
#pragma once

#include "foundation/threads/SurvivingStep.h"
#include "foundation/threads/WorkerThread.h"

#include <memory>
#include <mutex>
#include <string>

class CClientCallbackThread : public CWorkerThread
{
public:
    CClientCallbackThread() = default;

    // Runs step as one callback; a step that raises is reported and the thread goes on.
    // False when the owner released the thread meanwhile: the caller then returns at
    // once and touches nothing of its owner. A thread whose owner is stopping it runs
    // no further callback (true).
    template <class Step>
    bool RunCallback(Step&& step)
    {
        if (!EnterCallback())
            return true;
        RunSurvivingStep(m_callbackName.c_str(), std::forward<Step>(step));
        return LeaveCallback();
    }

    // The release of the owner, not from a callback of another thread of the same
    // owner: waits for the thread to end, or detaches it when it is inside a callback
    // (the owner's pointer is then given up). Either way the owner's pointer is empty
    // afterwards.
    static void StopOrDetach(std::unique_ptr<CClientCallbackThread>& thread);

    void SetCallbackName(const char* name) { m_callbackName = name; }

private:
    bool EnterCallback();
    bool LeaveCallback();

    std::mutex m_gate;
    bool m_inCallback = false;
    bool m_stopping = false;
    bool m_detached = false;
    std::string m_callbackName = "Client callback";
};
