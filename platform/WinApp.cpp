/*
 * Registers CWinApp's run-time class information, naming CObject as its base.
 */
#include "platform/WinApp.h"

IMPLEMENT_DYNAMIC(CWinApp, CObject)
