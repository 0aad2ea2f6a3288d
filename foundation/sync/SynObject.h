// Owner of one kernel handle that can be waited on. Creating requires that no handle is
// held, closing that one is.
#pragma once

#include "foundation/sync/AbstractSynObject.h"

class CSynObject : public virtual CAbstractSynObject, public virtual CObject
{
    DECLARE_DYNAMIC(CSynObject)

public:
    CSynObject() = default;
    // Owners close first; a handle still open here is closed so that it cannot leak.
    ~CSynObject() override;

    CSynObject(const CSynObject&) = delete;
    CSynObject& operator=(const CSynObject&) = delete;

    BOOL Close() override;
    CAbstractSynProvider* GetProvider() override;
    BOOL IsOpen() override;

    // Raw Win32 wait result on the handle, which must be open.
    virtual DWORD Wait(DWORD milliseconds);

    HANDLE GetHandle() const;
    DWORD WaitFor(DWORD milliseconds);
    DWORD WaitForever();
    DWORD MsgWait(DWORD milliseconds, DWORD wakeMask);

protected:
    // For the creating operations of the derived classes: requires that no handle is
    // held; takes the new handle (NULL when the creation failed) and tells whether one
    // is held now.
    BOOL Attach(HANDLE handle);
    void EnsureNotOpen() const;
    void EnsureOpen() const;

private:
    HANDLE m_handle = nullptr;
};
