/*
 * Both overrides only pass through to the class library's application object.
 */
#include "comhost/ComApp.h"

IMPLEMENT_DYNAMIC(CComApp, CWinApp)

CComApp::~CComApp() = default;

BOOL CComApp::InitInstance()
{
    return CWinApp::InitInstance();
}

int CComApp::ExitInstance()
{
    return CWinApp::ExitInstance();
}
