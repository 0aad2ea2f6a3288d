/*
 * Holds one kernel handle, NULL while closed. Derived creators pass their new handle through
 * Attach, and every wait or close first checks that a handle is held, raising CInvalidArgException
 * otherwise.
 */
#include "foundation/sync/SynObject.h"

#include "foundation/sync/SynProvider.h"
#include "platform/InvalidArgException.h"

IMPLEMENT_DYNAMIC(CSynObject, CObject)

CSynObject::~CSynObject()
{
    if (m_handle != nullptr)
        CloseHandle(m_handle);
}

BOOL CSynObject::Close()
{
    EnsureOpen();
    const BOOL closed = CloseHandle(m_handle);
    // Cleared even when CloseHandle fails, so the destructor never closes the same value again.
    m_handle = nullptr;
    return closed;
}

CAbstractSynProvider* CSynObject::GetProvider()
{
    // Objects of this kind are all waited on through the one process-wide CSynProvider.
    return &CSynProvider::GetInstance();
}

BOOL CSynObject::IsOpen()
{
    return m_handle != nullptr;
}

DWORD CSynObject::Wait(DWORD milliseconds)
{
    EnsureOpen();
    return WaitForSingleObject(m_handle, milliseconds);
}

HANDLE CSynObject::GetHandle() const
{
    return m_handle;
}

DWORD CSynObject::WaitFor(DWORD milliseconds)
{
    // Goes through the virtual Wait, so an override of Wait also applies to WaitFor and
    // WaitForever.
    return Wait(milliseconds);
}

DWORD CSynObject::WaitForever()
{
    return Wait(INFINITE);
}

DWORD CSynObject::MsgWait(DWORD milliseconds, DWORD wakeMask)
{
    EnsureOpen();
    // Besides the handle's own result, this returns WAIT_OBJECT_0 + 1 when input matching wakeMask
    // arrives for the calling thread.
    return MsgWaitForMultipleObjects(1, &m_handle, FALSE, milliseconds, wakeMask);
}

BOOL CSynObject::Attach(HANDLE handle)
{
    EnsureNotOpen();
    m_handle = handle;
    return m_handle != nullptr;
}

void CSynObject::EnsureNotOpen() const
{
    EnsureArgument(m_handle == nullptr);
}

void CSynObject::EnsureOpen() const
{
    EnsureArgument(m_handle != nullptr);
}
