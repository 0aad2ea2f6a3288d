/*
 * Builds the absolute security descriptor for COM call security in the order Build shows:
 * initialise it, read the owner and primary group SIDs from the token, build the DACL, then point
 * the descriptor at those member buffers. Because the descriptor holds pointers into m_owner,
 * m_group and m_dacl, those vectors must not be resized after Build while the descriptor is in
 * use.
 */
#include "foundation/com/ComSecurityDescriptor.h"

#include "foundation/com/HResultTrap.h"
#include "foundation/sync/KernelHandle.h"

namespace
{
HRESULT LastErrorResult()
{
    return HRESULT_FROM_WIN32(GetLastError());
}

// One TOKEN_INFORMATION_CLASS record: the size first, then the data.
HRESULT QueryToken(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& data)
{
    // The first call, with no buffer, only reports the size needed; a size of 0 means it failed
    // for some other reason, whose error is returned.
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0)
        return LastErrorResult();
    data.resize(size);
    return GetTokenInformation(token, kind, data.data(), size, &size) ? S_OK : LastErrorResult();
}

HRESULT CopySidTo(PSID sid, std::vector<BYTE>& copy)
{
    copy.resize(GetLengthSid(sid));
    return CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid) ? S_OK : LastErrorResult();
}
} // namespace

HRESULT CComSecurityDescriptor::Build()
{
    if (!InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION))
        return CHECK_HRESULT(LastErrorResult());
    HRESULT hr = ReadTokenSids();
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    hr = BuildDacl();
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    if (!SetSecurityDescriptorOwner(&m_descriptor, m_owner.data(), FALSE) ||
        !SetSecurityDescriptorGroup(&m_descriptor, m_group.data(), FALSE) ||
        !SetSecurityDescriptorDacl(&m_descriptor, TRUE, reinterpret_cast<PACL>(m_dacl.data()), FALSE))
        return CHECK_HRESULT(LastErrorResult());
    return S_OK;
}

HRESULT CComSecurityDescriptor::ReadTokenSids()
{
    HANDLE rawToken = nullptr;
    // The thread token is opened with the thread's own identity (OpenAsSelf FALSE); ERROR_NO_TOKEN
    // means the thread impersonates nobody, and only then is the process token used.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &rawToken))
    {
        if (GetLastError() != ERROR_NO_TOKEN)
            return LastErrorResult();
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken))
            return LastErrorResult();
    }
    CKernelHandle token(rawToken);

    std::vector<BYTE> user;
    std::vector<BYTE> group;
    HRESULT hr = QueryToken(token.Get(), TokenUser, user);
    if (SUCCEEDED(hr))
        hr = QueryToken(token.Get(), TokenPrimaryGroup, group);
    // The SIDs are copied out because user and group are local buffers that go when the function
    // returns.
    if (SUCCEEDED(hr))
        hr = CopySidTo(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, m_owner);
    if (SUCCEEDED(hr))
        hr = CopySidTo(reinterpret_cast<TOKEN_PRIMARY_GROUP*>(group.data())->PrimaryGroup, m_group);
    return hr;
}

HRESULT CComSecurityDescriptor::BuildDacl()
{
    static const WELL_KNOWN_SID_TYPE grantees[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid,
                                                   WinInteractiveSid, WinAuthenticatedUserSid};
    // The owner SID comes first, then LocalSystem, Administrators, INTERACTIVE and Authenticated
    // Users; these four well-known SIDs need no domain SID.
    std::vector<std::vector<BYTE>> sids{m_owner};
    for (WELL_KNOWN_SID_TYPE type : grantees)
    {
        std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
        DWORD size = SECURITY_MAX_SID_SIZE;
        if (!CreateWellKnownSid(type, nullptr, sid.data(), &size))
            return LastErrorResult();
        sid.resize(size);
        sids.push_back(std::move(sid));
    }

    DWORD size = sizeof(ACL);
    for (const auto& sid : sids)
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(sid.size());
    // The buffer is zeroed and sized exactly, so AddAccessAllowedAce fails if any size above falls
    // short.
    m_dacl.assign(size, 0);
    PACL acl = reinterpret_cast<PACL>(m_dacl.data());
    if (!InitializeAcl(acl, size, ACL_REVISION))
        return LastErrorResult();
    for (auto& sid : sids)
        if (!AddAccessAllowedAce(acl, ACL_REVISION, ExecuteRights, sid.data()))
            return LastErrorResult();
    return S_OK;
}
