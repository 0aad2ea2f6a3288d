// A named dynamic-link library, loaded on its first request and freed on its last
// release. A bare name (no folder) is searched only in the program's folder and the
// system folders, never in the current folder or the PATH, so a planted copy is not
// picked up; a name with a folder is loaded from there.
#pragma once

#include "foundation/mixins/Named.h"
#include "foundation/mixins/Requestable.h"

#include <windows.h>

class CLibrary : public CNamed, public CRequestable
{
public:
    explicit CLibrary(LPCSTR name);
    // A library still loaded here is freed (and reported), never left behind.
    ~CLibrary() override;

    // Read by holders of a request.
    HMODULE m_module = nullptr;
    // 0 after a successful load, the system's error after a failed one.
    DWORD m_lastError = 0;

protected:
    bool OnFirstRequest() override;
    // A failing FreeLibrary raises CInvalidArgException.
    void OnLastRelease() override;

private:
    void Free();
};
