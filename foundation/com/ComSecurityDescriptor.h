// The absolute security descriptor of the process's COM call security: owner and group
// from the calling thread's token (the process token when the thread impersonates
// nobody), and a DACL that grants COM execute rights to that user, LocalSystem, the
// Administrators, INTERACTIVE and Authenticated Users. Owns every buffer it points to.
#pragma once

#include <windows.h>

#include <vector>

class CComSecurityDescriptor
{
public:
    // COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL | COM_RIGHTS_EXECUTE_REMOTE
    static constexpr DWORD ExecuteRights = 7;

    CComSecurityDescriptor() = default;
    CComSecurityDescriptor(const CComSecurityDescriptor&) = delete;
    CComSecurityDescriptor& operator=(const CComSecurityDescriptor&) = delete;

    // S_OK, or the HRESULT of the first failing step (through the trap check).
    HRESULT Build();
    PSECURITY_DESCRIPTOR Get() { return &m_descriptor; }

private:
    HRESULT ReadTokenSids();
    HRESULT BuildDacl();

    SECURITY_DESCRIPTOR m_descriptor = {};
    std::vector<BYTE> m_owner;
    std::vector<BYTE> m_group;
    std::vector<BYTE> m_dacl;
};
