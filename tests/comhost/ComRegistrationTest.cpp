/*
 * Tests CComRegistration against real keys under HKEY_CLASSES_ROOT. Scratch CLSID and AppID keys
 * with fresh GUIDs are written, and a registration is pointed at them with AddClass and SetAppID.
 * Load and Save are then checked through the six option getters. An enabled server key has its
 * plain name and a disabled one a leading underscore, and the guard decides whether a local server
 * still counts as present beside a service. Each scratch key deletes its whole tree before and
 * after use.
 */
#include "comhost/ComRegistration.h"

#include "platform/InvalidArgException.h"
#include "tests/comhost/EventLogTestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <memory>
#include <string>

namespace
{
std::string GuidText(const GUID& guid)
{
    // StringFromGUID2 writes the braced form, 38 characters and a NUL, so 40 is enough; the wide
    // text then becomes narrow text through CString.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return CString(text).GetString();
}

GUID FreshGuid()
{
    GUID guid{};
    // A failed CoCreateGuid is recorded as a test failure, but the case carries on.
    EXPECT_EQ(S_OK, CoCreateGuid(&guid));
    return guid;
}

// A class registration under HKCR\CLSID with a fresh CLSID, removed afterwards.
class ScratchClass
{
public:
    // m_clsid is declared before m_key, so it is set before GuidText reads it for the key name;
    // swapping the two members would build the key from an unset CLSID.
    ScratchClass() : m_clsid(FreshGuid()), m_key(HKEY_CLASSES_ROOT, "CLSID", GuidText(m_clsid).c_str()) {}

    const CLSID& Clsid() const { return m_clsid; }
    CRegistry& Key() { return m_key.Store(); }
    // A server key with a default value and a threading model, as registrations have.
    void AddServerKey(const char* name)
    {
        // Writes a default value and ThreadingModel into the named subkey, so later checks can see
        // both survive a switch.
        std::unique_ptr<CAbstractRegistry> server = Key().OpenSubKey(name);
        server->WriteString(nullptr, "C:\\Program Files\\Test\\server.bin");
        server->WriteString("ThreadingModel", "Both");
    }
    // Asks the registry afresh on each call, so it sees what Save has done.
    bool HasKey(const char* name) { return Key().OpenSubKey(name)->Exists(); }

private:
    CLSID m_clsid;
    EventLogTest::ScratchKey m_key;
};

// An AppID key with a fresh id, removed afterwards.
class ScratchAppID
{
public:
    // As in ScratchClass, m_text precedes m_key, so the key name is built from text that is
    // already set.
    ScratchAppID() : m_text(GuidText(FreshGuid())), m_key(HKEY_CLASSES_ROOT, "AppID", m_text.c_str()) {}

    const char* Text() const { return m_text.c_str(); }
    CRegistry& Key() { return m_key.Store(); }

private:
    std::string m_text;
    EventLogTest::ScratchKey m_key;
};

CRegistry& AnyStore()
{
    // One store for the whole run, built on first use; Load and Save refuse a null store, and
    // these tests pass this one.
    static CRegistry store(HKEY_CURRENT_USER, "Software\\MBusTests");
    return store;
}

// Fields in the order ExpectOptions checks them: {0, 1, 0, false, true, false} means only a local
// server, present and enabled.
struct Options
{
    DWORD inproc, local, service;
    bool inprocPresent, localPresent, servicePresent;
};

void ExpectOptions(const CComRegistration& registration, const Options& expected)
{
    EXPECT_EQ(expected.inproc, registration.GetInprocServer());
    EXPECT_EQ(expected.local, registration.GetLocalServer());
    EXPECT_EQ(expected.service, registration.GetService());
    EXPECT_EQ(expected.inprocPresent, registration.IsInprocServerPresent());
    EXPECT_EQ(expected.localPresent, registration.IsLocalServerPresent());
    EXPECT_EQ(expected.servicePresent, registration.IsServicePresent());
}

// A service registration: an AppID with "LocalService" and one class of it with the
// given local-server key, loaded into a registration with or without the guard.
struct ServiceRegistration
{
    // By the time the body runs, appId, server and registration are built in declaration order.
    // The AppID value written into the class key ties the class to the AppID before Load reads it.
    ServiceRegistration(const char* localServerKey, bool guard)
    {
        appId.Key().WriteString("LocalService", "MBusTest");
        server.AddServerKey(localServerKey);
        server.Key().WriteString("AppID", appId.Text());
        registration.SetExclusiveSwitchGuard(guard);
        registration.SetAppID(appId.Text());
        registration.AddClass(server.Clsid());
        registration.Load(&AnyStore());
    }

    ScratchAppID appId;
    ScratchClass server;
    CComRegistration registration;
};
}

TEST(ComRegistration, LoadReadsTheKindsOfEachClass)
{
    ScratchClass localOnly;
    localOnly.AddServerKey("LocalServer32");
    CComRegistration registration;
    registration.AddClass(localOnly.Clsid());
    registration.Load(&AnyStore());
    // Only the LocalServer32 key exists, so the local server is 1 and present while the other two
    // are 0 and absent.
    ExpectOptions(registration, {0, 1, 0, false, true, false});

    ScratchClass disabledInproc;
    disabledInproc.AddServerKey("_InprocServer32");
    CComRegistration second;
    second.AddClass(disabledInproc.Clsid());
    second.SetInprocServer(1); // Load starts from nothing
    second.Load(&AnyStore());
    // The underscore key counts as a present but disabled in-process server, and the 1 set before
    // Load is not kept.
    ExpectOptions(second, {0, 0, 0, true, false, false});
}

TEST(ComRegistration, AppIDSelectsTheClasses)
{
    ScratchAppID appId;
    struct Case
    {
        const char* name;
        int appIdValue; // 0 none, 1 the AppID in lower case, 2 another AppID, 3 a DWORD
        DWORD expectedLocal;
    };
    const Case cases[] = {
        {"same AppID, other case", 1, 1},
        {"other AppID", 2, 0},
        {"no AppID value", 0, 0},
        {"AppID as REG_DWORD", 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchClass server;
        server.AddServerKey("LocalServer32");
        // The class's AppID value is written in lower case to show that the match ignores case.
        CString lower(appId.Text());
        lower.MakeLower();
        if (c.appIdValue == 1)
            server.Key().WriteString("AppID", lower);
        else if (c.appIdValue == 2)
            server.Key().WriteString("AppID", GuidText(FreshGuid()).c_str());
        else if (c.appIdValue == 3)
            server.Key().WriteDWORD("AppID", 1);
        CComRegistration registration;
        registration.SetAppID(appId.Text());
        registration.AddClass(server.Clsid());
        registration.Load(&AnyStore());
        // Only an equal AppID string selects the class; a different id, a missing value or a DWORD
        // value leave it out entirely.
        EXPECT_EQ(c.expectedLocal, registration.GetLocalServer());
        EXPECT_EQ(c.expectedLocal != 0, registration.IsLocalServerPresent());
    }
}

TEST(ComRegistration, ServiceExcludesTheLocalServer)
{
    for (const bool guard : {false, true})
    {
        SCOPED_TRACE(guard ? "guard" : "no guard");
        ServiceRegistration service("LocalServer32", guard);
        // With a service value the service is on and the local server off; the local server counts
        // as present only under the guard.
        ExpectOptions(service.registration, {0, 0, 1, false, guard, true});

        // A disabled service value alone is present but off.
        service.appId.Key().MoveValue("LocalService", "_LocalService");
        // The same registration is reloaded after the rename: the service is present but 0, and
        // the LocalServer32 key makes the local server 1.
        service.registration.Load(&AnyStore());
        ExpectOptions(service.registration, {0, 1, 0, false, true, true});
    }
}

TEST(ComRegistration, SaveDeletesTheEnabledKeyWhenBothExist)
{
    ScratchClass server;
    server.AddServerKey("InprocServer32");
    server.AddServerKey("_InprocServer32");
    CComRegistration registration;
    registration.AddClass(server.Clsid());
    registration.Load(&AnyStore());
    // When both keys exist, the enabled one decides the value on Load.
    ExpectOptions(registration, {1, 0, 0, true, false, false});
    registration.SetInprocServer(0);
    // Saving 0 removes the enabled key and leaves the disabled one in place.
    registration.Save(&AnyStore());
    EXPECT_FALSE(server.HasKey("InprocServer32"));
    EXPECT_TRUE(server.HasKey("_InprocServer32"));
}

TEST(ComRegistration, SwitchingOffAndOnKeepsTheServerKey)
{
    ScratchClass server;
    server.AddServerKey("InprocServer32");
    CComRegistration registration;
    registration.AddClass(server.Clsid());
    registration.Load(&AnyStore());
    registration.SetInprocServer(0);
    registration.Save(&AnyStore());
    EXPECT_FALSE(server.HasKey("InprocServer32"));
    EXPECT_TRUE(server.HasKey("_InprocServer32"));

    // The reload sees only the underscore key, so the server is present but off.
    registration.Load(&AnyStore());
    ExpectOptions(registration, {0, 0, 0, true, false, false});
    registration.SetInprocServer(1);
    registration.Save(&AnyStore());
    EXPECT_FALSE(server.HasKey("_InprocServer32"));
    // The key is back under its enabled name with both values kept, so switching moves the key
    // rather than rewriting it.
    std::unique_ptr<CAbstractRegistry> key = server.Key().OpenSubKey("InprocServer32");
    CString text;
    EXPECT_TRUE(key->ReadString(nullptr, text));
    EXPECT_EQ(text, "C:\\Program Files\\Test\\server.bin");
    EXPECT_TRUE(key->ReadString("ThreadingModel", text));
    EXPECT_EQ(text, "Both");
}

TEST(ComRegistration, LocalServerOverServiceMovesTheServiceValueOnlyWithTheGuard)
{
    for (const bool guard : {false, true})
    {
        SCOPED_TRACE(guard ? "guard" : "no guard");
        ServiceRegistration service("_LocalServer32", guard);
        // The local key starts disabled under a service, so it counts as present only with the
        // guard.
        ExpectOptions(service.registration, {0, 0, 1, false, guard, true});

        service.registration.SetLocalServer(1);
        // Turning the local server on turns the service off at once; the service stays present
        // only under the guard.
        ExpectOptions(service.registration, {0, 1, 0, false, true, guard});
        service.registration.Save(&AnyStore());
        EXPECT_TRUE(service.server.HasKey("LocalServer32"));
        EXPECT_FALSE(service.server.HasKey("_LocalServer32"));
        // Saving enables the local key; without the guard the LocalService value stays in place,
        // with it the value moves to _LocalService.
        EXPECT_EQ(!guard, service.appId.Key().ValueExists("LocalService"));
        EXPECT_EQ(guard, service.appId.Key().ValueExists("_LocalService"));
    }
}

TEST(ComRegistration, ResetRunsNoHookAndStoresMustBeGiven)
{
    struct CountingParameters : CComRegistrationParameters
    {
        int hooks = 0;
        void OnInprocServerChanged(DWORD) override { ++hooks; }
        void OnLocalServerChanged(DWORD) override { ++hooks; }
        void OnServiceChanged(DWORD) override { ++hooks; }
    } parameters;
    // Reset sets the defaults 1, 1 and 0 without calling any change hook.
    parameters.Reset();
    EXPECT_EQ(1u, parameters.GetInprocServer());
    EXPECT_EQ(1u, parameters.GetLocalServer());
    EXPECT_EQ(0u, parameters.GetService());
    EXPECT_EQ(0, parameters.hooks);
    parameters.SetService(1);
    // The second SetService changes nothing, so the hook runs only once.
    parameters.SetService(1);
    EXPECT_EQ(1, parameters.hooks);

    CComRegistration registration;
    registration.Reset();
    ExpectOptions(registration, {1, 1, 0, false, false, false});
    // A null store is refused on both Load and Save.
    EXPECT_THROW(registration.Load(nullptr), CInvalidArgException);
    EXPECT_THROW(registration.Save(nullptr), CInvalidArgException);
}
