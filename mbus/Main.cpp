// Program entry of the server. Until the host and the driver stand, the process runs
// the message loop it will run as a COM local server and ends on WM_QUIT or Ctrl-C.
#include <windows.h>

namespace
{
DWORD g_mainThreadId = 0;

BOOL WINAPI OnConsoleControl(DWORD)
{
    PostThreadMessageA(g_mainThreadId, WM_QUIT, 0, 0);
    return TRUE;
}
} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    g_mainThreadId = GetCurrentThreadId();
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // the queue must exist before a post
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}
