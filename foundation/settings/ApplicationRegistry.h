// The settings store of a product: HKEY_LOCAL_MACHINE\SOFTWARE\<company>\<application>.
#pragma once

#include "foundation/settings/Registry.h"

class CApplicationRegistry : public CRegistry
{
public:
    // Each name: a text, NULL (empty) or a string-resource id below 0x10000.
    explicit CApplicationRegistry(LPCSTR companyName = nullptr, LPCSTR applicationName = nullptr);

    const CString& GetCompanyName() const { return m_companyName; }
    const CString& GetApplicationName() const { return m_applicationName; }
    void SetCompanyName(LPCSTR name);
    void SetApplicationName(LPCSTR name);

private:
    // SOFTWARE, then the company when it is not empty, then (only after a company) the
    // application; each name is one component even when it contains a "\".
    void RebuildPath();

    CString m_companyName;
    CString m_applicationName;
};
