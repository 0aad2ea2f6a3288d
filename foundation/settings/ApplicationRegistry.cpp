/*
 * Keeps the company and application names and rebuilds the path components from them on
 * construction and after each setter, so the path follows the current names.
 */
#include "foundation/settings/ApplicationRegistry.h"

CApplicationRegistry::CApplicationRegistry(LPCSTR companyName, LPCSTR applicationName)
    : CRegistry(HKEY_LOCAL_MACHINE), m_companyName(companyName), m_applicationName(applicationName)
{
    RebuildPath();
}

void CApplicationRegistry::SetCompanyName(LPCSTR name)
{
    m_companyName = CString(name);
    RebuildPath();
}

void CApplicationRegistry::SetApplicationName(LPCSTR name)
{
    m_applicationName = CString(name);
    RebuildPath();
}

void CApplicationRegistry::RebuildPath()
{
    // Cleared first so that a rebuild replaces the old path; without a company the path is
    // SOFTWARE alone.
    ClearComponents();
    AppendComponent("SOFTWARE");
    if (m_companyName.IsEmpty())
        return;
    AppendComponent(m_companyName);
    if (!m_applicationName.IsEmpty())
        AppendComponent(m_applicationName);
}
