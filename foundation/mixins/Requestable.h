// Counts acquisitions: a hook runs on the first request (and may refuse it) and on the
// last release. Both hooks run inside the object's own critical section.
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "platform/Object.h"

class CRequestable : public virtual CObject
{
public:
    CRequestable() = default;
    // The owner releases every request first. A destructor cannot raise, so a count
    // left here is only reported to the debugger; derived classes free what they hold.
    ~CRequestable() override;

    CRequestable(const CRequestable&) = delete;
    CRequestable& operator=(const CRequestable&) = delete;

    // true when the object is (now) requested; false when the first-request hook refused.
    bool Request();
    void Release();
    void ReleaseAll();
    // Read without the lock: a snapshot.
    bool IsRequested() const;

protected:
    virtual bool OnFirstRequest() { return true; }
    virtual void OnLastRelease() {}

private:
    LONG m_count = 0; // written under the section only
    CSynCriticalSection m_section;
};
