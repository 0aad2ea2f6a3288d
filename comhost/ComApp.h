// The application object for a COM server that wants one. The module itself runs
// without it; it adds nothing to the class library's application object.
#pragma once

#include "platform/WinApp.h"

class CComApp : public CWinApp
{
    DECLARE_DYNAMIC(CComApp)

public:
    CComApp() = default;
    ~CComApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
};
