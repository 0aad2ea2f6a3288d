/*
 * Tests CComSupport's registry-backed settings and its COM security setup against a per-user
 * registry key that is wiped before and after each test. A recording subclass overrides the
 * CoInitializeSecurity hook, so InitializeSecurity reaches only that override. The override counts
 * the calls, keeps the levels passed, and reads the descriptor while the call lasts. Tests either
 * load settings and read the getters, or load them, call InitializeSecurity and compare what the
 * hook recorded.
 */
#include "foundation/com/ComSecurityDescriptor.h"
#include "foundation/com/ComSupport.h"
#include "foundation/settings/Registry.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The SID in its "S-1-..." form; empty when it cannot be converted.
std::string SidText(PSID sid)
{
    // ConvertSidToStringSidA allocates the text for LocalFree; the unique_ptr frees it after the
    // return has built the std::string from it.
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text))
        return std::string();
    const std::unique_ptr<char, decltype(&LocalFree)> owner(text, &LocalFree);
    return text;
}

// Lives under HKEY_CURRENT_USER. SetUp and TearDown delete the whole tree, so each test starts
// with no values and leaves none behind.
const char TestKey[] = "Software\\MBusTests\\ComSupport";

// The override never calls the base, so the recorded fields hold only what InitializeSecurity
// passed in.
class CRecordingComSupport : public CComSupport
{
public:
    // Zero means InitializeSecurity did not reach the hook at all.
    int calls = 0;
    bool hadDescriptor = false;
    DWORD authenticationLevel = 0;
    DWORD impersonationLevel = 0;
    // Checks of the descriptor, made while it is alive.
    bool valid = false;
    bool ownerIsTokenUser = false;
    bool hasGroup = false;
    DWORD aceCount = 0;
    bool everyAceGrantsExecute = false;
    std::string tokenUser;
    std::vector<std::string> trustees; // of the ACEs, in order

protected:
    // Returning S_OK lets every test expect S_OK from InitializeSecurity, including the cases
    // where the hook is skipped.
    HRESULT CallCoInitializeSecurity(PSECURITY_DESCRIPTOR descriptor, DWORD authentication,
                                     DWORD impersonation) override
    {
        ++calls;
        hadDescriptor = descriptor != nullptr;
        authenticationLevel = authentication;
        impersonationLevel = impersonation;
        if (descriptor)
            Inspect(descriptor);
        return S_OK;
    }

private:
    // Copies owner, group, DACL and trustee facts into plain members. The owner is compared with
    // the SID of the user in the current process token.
    void Inspect(PSECURITY_DESCRIPTOR descriptor)
    {
        valid = IsValidSecurityDescriptor(descriptor) != FALSE;
        PSID owner = nullptr, group = nullptr;
        BOOL defaulted = TRUE;
        GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
        GetSecurityDescriptorGroup(descriptor, &group, &defaulted);
        hasGroup = group != nullptr && IsValidSid(group);

        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        // 512 bytes hold a TOKEN_USER together with its SID; size is passed in and updated by the
        // call.
        BYTE user[512];
        DWORD size = sizeof(user);
        GetTokenInformation(token, TokenUser, user, size, &size);
        CloseHandle(token);
        ownerIsTokenUser = owner != nullptr && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
        tokenUser = SidText(reinterpret_cast<TOKEN_USER*>(user)->User.Sid);

        BOOL present = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
        // A missing or null DACL leaves aceCount at 0 and everyAceGrantsExecute false.
        if (!present || dacl == nullptr)
            return;
        aceCount = dacl->AceCount;
        // Starts true and is cleared by the first ACE that is not an allow ACE with exactly
        // ExecuteRights; with zero ACEs it would stay true.
        everyAceGrantsExecute = true;
        for (DWORD i = 0; i < dacl->AceCount; ++i)
        {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            GetAce(dacl, i, reinterpret_cast<void**>(&ace));
            everyAceGrantsExecute = everyAceGrantsExecute && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                                    ace->Mask == CComSecurityDescriptor::ExecuteRights;
            // SidStart is where the SID begins inside an ACCESS_ALLOWED_ACE, so its address is the
            // trustee's SID.
            trustees.push_back(SidText(&ace->SidStart));
        }
    }
};

class ComSupportTest : public testing::Test
{
protected:
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestKey); }

    void SetDword(const char* name, DWORD value) { store.WriteDWORD(name, value); }

    CRegistry store{HKEY_CURRENT_USER, TestKey};
};

TEST_F(ComSupportTest, LoadWithoutValuesKeepsTheDefaults)
{
    CComSupport support;
    support.Load(&store);
    EXPECT_TRUE(support.GetUseCustomSecurity());
    EXPECT_FALSE(support.GetTurnOffCallSecurity());
    EXPECT_EQ(support.GetClsCtx(), 23u);
    EXPECT_FALSE(support.GetTurnOffActivationSecurity());
    EXPECT_EQ(support.GetAuthInfo(), nullptr);
    // SetUp removed the key, so this shows that Load did not create it.
    EXPECT_FALSE(store.Exists()); // loading created nothing
}

// The first Load takes ClsCtx 4. The second finds no DWORD ClsCtx and a string
// TurnOffCallSecurity, and keeps 4 and false, so a missing value never resets a field. Reset
// restores the default 23.
TEST_F(ComSupportTest, LoadKeepsEarlierValuesAndIgnoresOtherTypes)
{
    CComSupport support;
    SetDword("ClsCtx", 4);
    support.Load(&store);
    store.DeleteValue("ClsCtx");
    store.WriteString("TurnOffCallSecurity", "1"); // a text counts as missing
    support.Load(&store);
    EXPECT_EQ(support.GetClsCtx(), 4u);
    EXPECT_FALSE(support.GetTurnOffCallSecurity());
    support.Reset();
    EXPECT_EQ(support.GetClsCtx(), 23u);
}

TEST_F(ComSupportTest, TurnOffActivationSecurityCreatesTheDefaultAuthInfo)
{
    // Any nonzero DWORD, here 5, turns the flag on.
    SetDword("TurnOffActivationSecurity", 5);
    CComSupport support;
    support.Load(&store);
    EXPECT_TRUE(support.GetTurnOffActivationSecurity());
    const COAUTHINFO* info = support.GetAuthInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dwAuthnSvc, static_cast<DWORD>(RPC_C_AUTHN_NONE));
    EXPECT_EQ(info->dwAuthnLevel, static_cast<DWORD>(RPC_C_AUTHN_LEVEL_NONE));
    EXPECT_EQ(info->dwImpersonationLevel, static_cast<DWORD>(RPC_C_IMP_LEVEL_IMPERSONATE));
    EXPECT_EQ(info->pwszServerPrincName, nullptr);
    support.Reset();
    EXPECT_FALSE(support.GetTurnOffActivationSecurity());
    EXPECT_EQ(support.GetAuthInfo(), nullptr);
}

// One row of expected InitializeSecurity behaviour: what is stored, then the hook calls,
// descriptor and authentication level that should follow.
struct SecurityCase
{
    const char* setting;
    int useCustomSecurity;   // -1: value missing
    int turnOffCallSecurity; // -1: value missing
    // When 0, the descriptor and level fields are not checked.
    int calls;
    bool descriptor;
    DWORD authenticationLevel;
};

TEST_F(ComSupportTest, InitializeSecurityFollowsTheSettings)
{
    // Rows show the rules: UseCustomSecurity 0 skips the hook; otherwise a nonzero
    // TurnOffCallSecurity passes no descriptor and level NONE, and zero passes a descriptor with
    // level CONNECT. Values 7 and 9 act like 1.
    const SecurityCase cases[] = {
        {"no values", -1, -1, 1, true, RPC_C_AUTHN_LEVEL_CONNECT},
        {"custom off", 0, 1, 0, false, 0},
        {"custom on", 1, 0, 1, true, RPC_C_AUTHN_LEVEL_CONNECT},
        {"call security off", 1, 1, 1, false, RPC_C_AUTHN_LEVEL_NONE},
        {"custom 7, call security 9", 7, 9, 1, false, RPC_C_AUTHN_LEVEL_NONE},
    };
    for (const SecurityCase& c : cases)
    {
        SCOPED_TRACE(c.setting);
        // Each row starts from an empty key, so no value from the previous row leaks in.
        RegDeleteTreeA(HKEY_CURRENT_USER, TestKey);
        if (c.useCustomSecurity >= 0)
            SetDword("UseCustomSecurity", c.useCustomSecurity);
        if (c.turnOffCallSecurity >= 0)
            SetDword("TurnOffCallSecurity", c.turnOffCallSecurity);
        CRecordingComSupport support;
        support.Load(&store);
        EXPECT_EQ(support.InitializeSecurity(), S_OK);
        EXPECT_EQ(support.calls, c.calls);
        if (c.calls == 0)
            continue;
        EXPECT_EQ(support.hadDescriptor, c.descriptor);
        EXPECT_EQ(support.authenticationLevel, c.authenticationLevel);
        EXPECT_EQ(support.impersonationLevel, static_cast<DWORD>(RPC_C_IMP_LEVEL_IMPERSONATE));
    }
}

// A fresh object with nothing loaded uses the defaults, which take the descriptor path.
TEST_F(ComSupportTest, DescriptorHasOwnerGroupAndFiveExecuteAces)
{
    // Wine does not enforce COM security, so the descriptor itself is what is checked.
    CRecordingComSupport support;
    ASSERT_EQ(support.InitializeSecurity(), S_OK);
    ASSERT_TRUE(support.hadDescriptor);
    EXPECT_TRUE(support.valid);
    EXPECT_TRUE(support.ownerIsTokenUser); // no impersonation: the process token
    EXPECT_TRUE(support.hasGroup);
    EXPECT_EQ(support.aceCount, 5u);
    EXPECT_TRUE(support.everyAceGrantsExecute);
    // The owner, local system, administrators, interactive and authenticated users.
    ASSERT_FALSE(support.tokenUser.empty());
    // The token user's ACE comes first, then the four well-known SIDs, in exactly this order.
    EXPECT_EQ(support.trustees,
              (std::vector<std::string>{support.tokenUser, "S-1-5-18", "S-1-5-32-544", "S-1-5-4", "S-1-5-11"}));
}

TEST_F(ComSupportTest, SaveWritesBothPartsAndEqualityFollowsTheRules)
{
    CComSupport support;
    support.SetTurnOffCallSecurity(true);
    support.SetClsCtx(1);
    support.Save(&store);
    CComSupport loaded;
    loaded.Load(&store);
    // Equality must survive both a save-and-load round trip and Clone.
    EXPECT_TRUE(loaded == support);
    EXPECT_TRUE(*support.Clone() == support);

    CComSupportParameters a, b;
    a.SetUseCustomSecurity(false);
    b.SetUseCustomSecurity(false);
    b.SetTurnOffCallSecurity(true);
    EXPECT_TRUE(a == b); // the call-security flag counts only with custom security
}

TEST_F(ComSupportTest, InitializeJoinsTheMultithreadedApartment)
{
    CComSupport support;
    // S_FALSE is accepted the first time because the thread may already be in the apartment. The
    // second call must give S_FALSE, and there is one Uninitialize for each Initialize.
    const HRESULT first = support.Initialize();
    EXPECT_TRUE(first == S_OK || first == S_FALSE);
    EXPECT_EQ(support.Initialize(), S_FALSE);
    support.Uninitialize();
    support.Uninitialize();
}
} // namespace
