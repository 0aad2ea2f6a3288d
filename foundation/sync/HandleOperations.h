// The kernel-handle duplicates and closes of the worker threads, replaceable so that a
// test can count open handles (GetProcessHandleCount is no help under every system).
#pragma once

#include <windows.h>

class CHandleOperations
{
public:
    virtual ~CHandleOperations() = default;

    // A duplicate with SYNCHRONIZE access in this process, or NULL (GetLastError set).
    virtual HANDLE DuplicateForWait(HANDLE source);
    virtual BOOL Close(HANDLE handle);

    static CHandleOperations& GetInstance();
    // Installs operations (NULL restores the system's) and returns the replaced ones.
    static CHandleOperations* SetInstance(CHandleOperations* operations);
};
