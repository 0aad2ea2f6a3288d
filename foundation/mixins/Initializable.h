// State mix-in: Initialize and Uninitialize alternate, each checked against the flag.
#pragma once

#include "platform/InvalidArgException.h"
#include "platform/Object.h"

#include <windows.h>

class CInitializable : public virtual CObject
{
public:
    // Must be uninitialised first; a destructor cannot raise, so it only reports.
    ~CInitializable() override
    {
        if (m_initialized)
            OutputDebugStringA("CInitializable destroyed while initialized\n");
    }

    bool IsInitialized() const { return m_initialized; }
    virtual void Uninitialize()
    {
        EnsureArgument(m_initialized);
        m_initialized = false;
    }
    virtual void Initialize()
    {
        EnsureArgument(!m_initialized);
        m_initialized = true;
    }

private:
    bool m_initialized = false;
};
