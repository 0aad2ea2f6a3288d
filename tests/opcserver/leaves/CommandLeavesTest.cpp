// The command and information leaves: execute and reset leaves run their target on a
// written TRUE and read FALSE; the command leaf knows exactly three texts and passes no
// other text on; the version leaf refuses device reads, also on a running channel.
#include "opcserver/leaves/QELExecuteLeaf.h"
#include "opcserver/leaves/QELResetLeaf.h"
#include "opcserver/leaves/QELServerCommandLeaf.h"
#include "opcserver/leaves/QELVersionInfoLeaf.h"

#include "opcserver/channels/QELDeviceChannel.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "platform/ComBSTR.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/channels/ChannelTestSupport.h"
#include "tests/opcserver/runtime/RecordingComponent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The component's fixed clock: the execute and reset reads below expect exactly this timestamp, so
// the time of a read's VTQ comes from the component.
const FILETIME ComponentNow = {0x33333333, 0x01DA0000};

// One object serves as the target of both the execute leaf and the reset leaf. Perform and Reset
// each count separately, so the test can check that each leaf ran only its own call.
class CCountingTarget : public CPerformable, public CResetable
{
public:
    void Perform() override { ++m_performed; }
    void Reset() override { ++m_reset; }
    int m_performed = 0;
    int m_reset = 0;
};

// A component that records the server states it is given and, once started, hands
// shutdown requests to its worker.
class CCommandComponent : public CRecordingComponent
{
public:
    FILETIME GetCurrentTime() override { return ComponentNow; }
    // Keeps every state in call order, so a case compares the whole list: a repeated or extra call
    // would show as a longer vector.
    void SetServerState(DWORD state) override { m_states.push_back(state); }
    std::vector<DWORD> m_states;
};

class CommandLeaves : public testing::Test
{
protected:
    // The module holds the component, and the component is pointed back at the module before any
    // leaf is attached.
    void SetUp() override
    {
        m_component = new CCommandComponent;
        m_module.AddComponent(m_component);
        m_component->SetModule(&m_module);
    }

    // The leaf goes below the root of an address space attached to the component.
    template <class Leaf>
    Leaf& Attach(Leaf* leaf)
    {
        // The root is created on the first Attach and reused by later ones. The component is unset
        // while the leaf is added and the root attached, then set again, so both leaves of one
        // test end up under a single root that has the component.
        if (m_space.GetRoot() == nullptr)
            m_space.CreateRoot();
        m_space.SetComponent(nullptr);
        m_space.GetRoot()->AddLeaf(leaf);
        m_space.AttachRoot();
        m_space.SetComponent(m_component);
        return *leaf;
    }
    void TearDown() override
    {
        // Tests that never call Attach have no root, so there is nothing to take down. Otherwise
        // the steps run as in Attach, in reverse: unset the component, detach, then delete.
        if (m_space.GetRoot() == nullptr)
            return;
        m_space.SetComponent(nullptr);
        m_space.DetachRoot();
        m_space.DeleteRoot();
    }

    // The result starts at E_UNEXPECTED, so a leaf that never sets it shows that value. The VTQ
    // has a zero time and quality. Passing flags 0 means no value is given, which the tests use to
    // make the leaves throw.
    static HRESULT Write(CQELLeaf& leaf, const VARIANT& value, BYTE flags = WriteFlagValueGiven)
    {
        CVTQ vtq(value, FILETIME{}, 0);
        HRESULT result = E_UNEXPECTED;
        leaf.WriteDevice(vtq, flags, result);
        return result;
    }
    // These leaves keep written values out of the cache: the cache time stays CacheTimeNever and
    // the cached VTQ stays a default one.
    static void ExpectCacheUntouched(CQELLeaf& leaf)
    {
        LONGLONG time = 0;
        CVTQ cache;
        HRESULT result = E_UNEXPECTED;
        leaf.GetCache(time, cache, result);
        EXPECT_EQ(CacheTimeNever, time);
        EXPECT_EQ(CVTQ(), cache);
    }

    CScopedSettingsKey m_settings;
    CTestQELModule m_module;
    CCommandComponent* m_component = nullptr; // owned by the module
    CQELAddressSpace m_space;
};

TEST_F(CommandLeaves, ExecuteAndResetRunTheirTargetOnTrueOnly)
{
    CCountingTarget target;
    CQELLeaf& execute = Attach(new CQELExecuteLeaf("Run", &target));
    CQELLeaf& reset = Attach(new CQELResetLeaf("Defaults", &target));
    struct Case
    {
        const char* name;
        CComVariant value;
        HRESULT result;
        int runs;
    };
    // Both leaves get the same value, so the one counting target records both. The texts "1" and
    // "0" parse as booleans, and the number 2 counts as TRUE. A text that is not a boolean gives
    // DISP_E_TYPEMISMATCH and runs nothing.
    const Case cases[] = {
        {"text 1", CComVariant(L"1"), S_OK, 1},
        {"text 0", CComVariant(L"0"), S_OK, 0},
        {"TRUE", CComVariant(true), S_OK, 1},
        {"number 2", CComVariant(2L), S_OK, 1},
        {"not a boolean", CComVariant(L"maybe"), DISP_E_TYPEMISMATCH, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The counters are zeroed for each case, so runs counts that case alone. For example,
        // "number 2" must give exactly one Perform and one Reset.
        target.m_performed = 0;
        target.m_reset = 0;
        EXPECT_EQ(c.result, Write(execute, c.value));
        EXPECT_EQ(c.result, Write(reset, c.value));
        EXPECT_EQ(c.runs, target.m_performed);
        EXPECT_EQ(c.runs, target.m_reset);
    }
    // After the TRUE writes above, each leaf still reads S_OK with FALSE, the component's time and
    // quality 0xC0, and its cache stays empty.
    for (CQELLeaf* leaf : {&execute, &reset})
    {
        EXPECT_STREQ(leaf == &execute ? "Run" : "Defaults", leaf->GetName());
        EXPECT_EQ(VT_BOOL, leaf->GetCanonicalDataType());
        CVTQ vtq;
        HRESULT result = E_UNEXPECTED;
        leaf->ReadDevice(vtq, result);
        EXPECT_EQ(S_OK, result);
        EXPECT_EQ(CVTQ(CComVariant(false), ComponentNow, 0xC0), vtq) << "reads FALSE after a TRUE";
        ExpectCacheUntouched(*leaf);
        // With flags 0 the leaf throws rather than setting the result.
        EXPECT_THROW(Write(*leaf, CComVariant(true), 0), CInvalidArgException) << "no value given";
    }
    // A null target is refused when the leaf is built, not when it is first written.
    EXPECT_THROW(CQELExecuteLeaf("Run", nullptr), CInvalidArgException);
    EXPECT_THROW(CQELResetLeaf("Run", nullptr), CInvalidArgException);
}

TEST_F(CommandLeaves, TheCommandLeafKnowsExactlyThreeTexts)
{
    // The component is started first, because the shutdown cases need its worker to pick up the
    // request and record the reason.
    m_component->Start();
    CQELLeaf& command = Attach(new CQELServerCommandLeaf);
    EXPECT_STREQ("Command", command.GetName());
    EXPECT_EQ(VT_BSTR, command.GetCanonicalDataType());
    struct Case
    {
        const char* name;
        std::wstring text;
        std::vector<DWORD> states;
        std::vector<std::string> reasons;
    };
    const std::vector<std::string> shutdown = {"RequestShutdown() command issued"};
    // Only a whole text equal to one of the three commands acts, ignoring ASCII case. Padding,
    // extra commands, a NUL anywhere, state 3, the full-width R and the long s all do nothing.
    // Every case still returns S_OK.
    const Case cases[] = {
        {"shutdown", L"REQUESTSHUTDOWN()", {}, shutdown},
        {"shutdown lower case", L"requestshutdown()", {}, shutdown},
        {"running", L"SETSERVERSTATE(1)", {1}, {}},
        {"failed mixed case", L"SetServerState(2)", {2}, {}},
        {"state 3", L"SETSERVERSTATE(3)", {}, {}},
        {"embedded NUL", std::wstring(L"SETSERVERSTATE(1)\0", 18), {}, {}},
        {"NUL inside", std::wstring(L"SETSERVER\0STATE(1)", 18), {}, {}},
        {"trailing text", L"SETSERVERSTATE(2) ", {}, {}},
        {"leading text", L" REQUESTSHUTDOWN()", {}, {}},
        {"command and more", L"REQUESTSHUTDOWN();SETSERVERSTATE(2)", {}, {}},
        {"full-width letter", L"\xFF32" L"EQUESTSHUTDOWN()", {}, {}},
        {"long s", L"REQUE\x017FTSHUTDOWN()", {}, {}},
        {"empty", L"", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_component->m_states.clear();
        // Reasons build up over the cases, so only the tail added by this case is compared.
        const size_t reasonsBefore = m_component->Reasons().size();
        CComVariant text;
        text.vt = VT_BSTR;
        // The BSTR is built from the explicit length, so the embedded NUL cases keep the
        // characters after the NUL.
        text.bstrVal = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
        EXPECT_EQ(S_OK, Write(command, text));
        EXPECT_EQ(c.states, m_component->m_states);
        // The shutdown reason arrives from the worker thread, so the loop polls for up to 5 s.
        // Cases that expect no reason leave the loop at once, because the size is already
        // reasonsBefore + 0.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_component->Reasons().size() < reasonsBefore + c.reasons.size() &&
               std::chrono::steady_clock::now() < deadline)
            Sleep(10);
        const auto reasons = m_component->Reasons();
        EXPECT_EQ(c.reasons, std::vector<std::string>(reasons.begin() + reasonsBefore, reasons.end()));
        ExpectCacheUntouched(command);
    }
    CComVariant nullText;
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    // A null BSTR is taken as text, returns S_OK and changes nothing.
    EXPECT_EQ(S_OK, Write(command, nullText));
    // A variant that is not a text throws rather than returning an error.
    EXPECT_THROW(Write(command, CComVariant(1L)), CInvalidArgException) << "not a text";
    EXPECT_THROW(Write(command, CComVariant(L"SETSERVERSTATE(1)"), 0), CInvalidArgException) << "no value given";
    m_component->Stop();
}

TEST_F(CommandLeaves, AShutdownCommandWaitsForTheWorkerOnlyWithinItsBound)
{
    // The worker never starts, so the first shutdown request is handed over but never taken.
    m_component->m_workerCanStart = false;
    m_component->Start();
    CQELLeaf& command = Attach(new CQELServerCommandLeaf);
    EXPECT_EQ(S_OK, Write(command, CComVariant(L"REQUESTSHUTDOWN()"))) << "handed over, never taken";
    const auto start = std::chrono::steady_clock::now();
    // The second request has to wait for the worker, which never comes. It gives up with E_FAIL
    // after about 5 s; the upper bound of 8 s leaves room for scheduling.
    EXPECT_EQ(E_FAIL, Write(command, CComVariant(L"REQUESTSHUTDOWN()")));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 4.9);
    EXPECT_LT(waited, 8.0);
    m_component->Stop();
}

// Nothing is attached here, so the leaves have no component. A read or a write throws instead of
// setting the result. TearDown's early return covers this test, because no root was created.
TEST_F(CommandLeaves, CommandLeavesNeedTheirComponent)
{
    CCountingTarget target;
    CQELExecuteLeaf execute("Run", &target);
    CQELServerCommandLeaf command;
    CVTQ vtq;
    HRESULT result = S_OK;
    EXPECT_THROW(execute.ReadDevice(vtq, result), CInvalidArgException);
    EXPECT_THROW(Write(command, CComVariant(L"SETSERVERSTATE(1)")), CInvalidArgException);
}

TEST(VersionInfoLeaf, ADeviceReadFailsOnTheChannelThreadWhichGoesOn)
{
    CRecordingErrorSink sink;
    CChannelTestComponent component;
    CFakeGroup group(&component);
    CQELDeviceChannel channel;
    channel.SetName("Info");
    channel.SetChannelComponent(&component);
    CQELVersionInfoLeaf version;
    version.SetName("Version");
    EXPECT_EQ(VT_BSTR, version.GetCanonicalDataType());
    CQELLeaf plain("Plain");
    channel.Connect();
    CIORequest versionRead = ReadRequest(group, 1, &version, 0);
    // Each request is waited for before the next is posted, so responses[0] belongs to the version
    // leaf and responses[1] to the plain leaf.
    channel.PostRequest(versionRead);
    ASSERT_TRUE(WaitUntil([&] { return group.ResponseCount() == 1; }));
    CIORequest plainRead = ReadRequest(group, 2, &plain, 1);
    channel.PostRequest(plainRead);
    ASSERT_TRUE(WaitUntil([&] { return group.ResponseCount() == 2; }));
    channel.Disconnect();
    const auto responses = group.Responses();
    EXPECT_EQ(E_INVALIDARG, responses[0].GetResult());
    EXPECT_EQ(S_OK, responses[1].GetResult()) << "the IO thread lives on";
    // The failed version read leaves exactly one report in the error sink, while the channel
    // thread goes on to answer the plain read.
    EXPECT_EQ(1u, sink.GetSurvivedReports().size());

    // A write is stored as for any leaf.
    CVTQ text(CComVariant(L"2.1.432"), FILETIME{1, 2}, 0xC0);
    HRESULT result = E_UNEXPECTED;
    // All three flags are given, so the cache must equal the written VTQ exactly, timestamp {1, 2}
    // and quality 0xC0 included.
    version.WriteDevice(text, WriteFlagValueGiven | WriteFlagTimeStampGiven | WriteFlagQualityGiven, result);
    EXPECT_EQ(S_OK, result);
    LONGLONG time = 0;
    CVTQ cache;
    version.GetCache(time, cache, result);
    EXPECT_EQ(text, cache);
}
} // namespace
