// The group's subscription in process, the clock walked by the test: when checks and
// keep-alives fall due, what a check sends, the fan-out to the connected sinks, the
// connection point's rules, and a removed group's silence.
#include "opcserver/objects/QELGroup.h"

#include "foundation/time/TickClock.h"
#include "tests/opcserver/objects/GroupTestSupport.h"
#include "tests/opcserver/objects/RecordingDataSink.h"
#include "tests/support/FakeTimeSource.h"

#include <cmath>
#include <limits>

namespace
{
// Fake tick count each test starts from; the due times below are checked as Now() plus an offset
// from this base.
constexpr DWORD StartTick = 100000;

// Fixture that moves the group's clock by hand: a fake time source is in scope for the fixture's
// lifetime, and time only moves through Advance, so due times can be compared exactly.
class QELGroupSubscription : public GroupFixture
{
protected:
    // m_timeScope is declared after m_time, so the fake source is constructed before the scope
    // takes its address and is destroyed after it.
    QELGroupSubscription() : m_timeScope(&m_time)
    {
        m_time.m_tick = StartTick;
        m_time.m_systemTime = FILETIME{0x10000000, 0x01D00000};
        // The restart runs with the fake source already in scope and its tick and system time
        // already set.
        CTickClock::GetProcessClock().Restart();
    }
    // Restarted again on teardown; the body runs before the members are destroyed, so the fake
    // scope is still in force here.
    ~QELGroupSubscription() override { CTickClock::GetProcessClock().Restart(); }

    // The only way time passes in these tests: nothing waits, so a check runs at exactly the tick
    // the test chose.
    void Advance(DWORD milliseconds) { m_time.m_tick += milliseconds; }
    // Reads the fake tick as a LONGLONG, the type of the due times the group reports.
    LONGLONG Now() const { return static_cast<LONGLONG>(m_time.m_tick.load()); }

    // Looks up the data-callback connection point and advises the sink on it. Failures are
    // EXPECTs, not ASSERTs, so the test goes on; the cookie starts at 0, and that is what comes
    // back when Advise writes none.
    DWORD Advise(CQELGroup* group, IUnknown* sink, HRESULT expected = S_OK)
    {
        CComPtr<IConnectionPoint> point;
        EXPECT_EQ(S_OK, group->FindConnectionPoint(IID_IOPCDataCallback, &point));
        DWORD cookie = 0;
        EXPECT_EQ(expected, point->Advise(sink, &cookie));
        return cookie;
    }
    // Returns the HRESULT so callers can check refusals as well as successes.
    HRESULT Unadvise(CQELGroup* group, DWORD cookie)
    {
        CComPtr<IConnectionPoint> point;
        EXPECT_EQ(S_OK, group->FindConnectionPoint(IID_IOPCDataCallback, &point));
        return point->Unadvise(cookie);
    }
    // Puts a value straight into the leaf's cache, stamped with the current tick and a fixed
    // FILETIME, so the group's next check compares it with what it last sent.
    static void SetLeaf(CQELLeaf* leaf, const CComVariant& value, WORD quality = 0xC0)
    {
        leaf->UpdateCache(GetTickCount64Plus(), CVTQ(value, FILETIME{7, 0}, quality), S_OK);
    }

    CFakeTimeSource m_time;
    CScopedTimeSource m_timeScope;
};

TEST_F(QELGroupSubscription, DueTimesFollowActivationChecksRatesAndKeepAlive)
{
    CComObject<CQELGroup>* group = AddGroup(false, 1000);
    // A new, inactive group has no check and no keep-alive scheduled.
    EXPECT_EQ(NeverDue, group->GetUpdateDueTime());
    EXPECT_EQ(NeverDue, group->GetKeepAliveDueTime());

    // Keep-alive set while inactive: stored, not scheduled.
    DWORD revised = 0;
    // The revised value is not checked here; only the scheduling is.
    EXPECT_EQ(S_OK, group->SetKeepAlive(3000, &revised));
    EXPECT_EQ(NeverDue, group->GetKeepAliveDueTime());

    // Activation: the first check 20 ms later, the first keep-alive one keep-alive later.
    group->SetActive(true);
    // Activation at StartTick gives an update due at StartTick + 20 and a keep-alive due at
    // StartTick + 3000.
    EXPECT_EQ(Now() + 20, group->GetUpdateDueTime());
    EXPECT_EQ(Now() + 3000, group->GetKeepAliveDueTime());
    ASSERT_FALSE(m_server.m_updateDues.empty());
    // The group reports each new due time to its server, which keeps them in order, so back() is
    // the latest.
    EXPECT_EQ(group->GetUpdateDueTime(), m_server.m_updateDues.back());
    EXPECT_EQ(group->GetKeepAliveDueTime(), m_server.m_keepAliveDues.back());

    // After a check the next one falls due one rate later (nothing sent: no sink).
    Advance(25);
    const LONGLONG checked = Now();
    group->RunDataChangeCallback();
    EXPECT_EQ(checked + 1000, group->GetUpdateDueTime());
    // Nothing was sent, so the keep-alive keeps its activation time: checked is StartTick + 25,
    // and the due time stays StartTick + 3000, which is checked - 25 + 3000.
    EXPECT_EQ(checked - 25 + 3000, group->GetKeepAliveDueTime());

    // A rate change while active: last check plus the new rate.
    group->SetUpdateRate(400);
    // Now() still equals checked here, so the due time is the last check plus the new rate of 400.
    EXPECT_EQ(checked + 400, group->GetUpdateDueTime());

    // A data-change callback moves the keep-alive.
    CRecordingDataSink sink;
    // The cookie is not kept; the Unadvise at the end passes 1, the first cookie a group hands
    // out.
    Advise(group, &sink);
    AddItems(group, {L"I4"});
    Advance(400);
    // The new item's first value is sent, so exactly one callback reaches the sink.
    group->RunDataChangeCallback();
    ASSERT_EQ(1u, sink.Count());
    // The data callback restarts the keep-alive from the time it was sent.
    EXPECT_EQ(Now() + 3000, group->GetKeepAliveDueTime());
    EXPECT_EQ(Now() + 400, group->GetUpdateDueTime());

    // So does a keep-alive.
    Advance(3000);
    // Run exactly at the due time; the sent keep-alive pushes the next one a full 3000 later.
    group->RunKeepAliveCallback();
    EXPECT_EQ(Now() + 3000, group->GetKeepAliveDueTime());

    // Keep-alive 0: never.
    EXPECT_EQ(S_OK, group->SetKeepAlive(0, &revised));
    EXPECT_EQ(NeverDue, group->GetKeepAliveDueTime());
    EXPECT_EQ(S_OK, group->SetKeepAlive(1000, &revised));
    // Turned back on, the keep-alive counts from now, not from the last callback.
    EXPECT_EQ(Now() + 1000, group->GetKeepAliveDueTime());

    // Inactive: neither.
    group->SetActive(false);
    // Deactivation clears both due times and reports NeverDue for both to the server.
    EXPECT_EQ(NeverDue, group->GetUpdateDueTime());
    EXPECT_EQ(NeverDue, group->GetKeepAliveDueTime());
    EXPECT_EQ(NeverDue, m_server.m_updateDues.back());
    EXPECT_EQ(NeverDue, m_server.m_keepAliveDues.back());
    Unadvise(group, 1);
}

TEST_F(QELGroupSubscription, FirstCheckSendsEveryActiveItemThenOnlyChanges)
{
    CRecordingDataSink sink;
    // The group's client handle comes back in each callback's group field.
    m_group->SetClientHandle(77);
    Advise(m_group, &sink);
    const std::vector<OPCHANDLE> handles = AddItems(m_group, {L"I4", L"Text", L"Quality18"});
    // Added inactive, so no check ever sends it.
    AddItems(m_group, {L"Flag"}, FALSE);
    Advance(20);
    // The first check after activation sends the current value of every active item.
    m_group->RunDataChangeCallback();
    ASSERT_EQ(1u, sink.Count());
    CRecordedCallback first = sink.Calls()[0];
    EXPECT_EQ("data", first.method);
    // Transaction 0: a subscription callback, not the answer to an asynchronous request.
    EXPECT_EQ(0u, first.transactionID);
    EXPECT_EQ(77u, first.group);
    ASSERT_EQ(3u, first.clientHandles.size()); // the inactive item is not sent
    // One bad item is enough to make the master quality S_FALSE.
    EXPECT_EQ(S_FALSE, first.masterQuality); // Quality18 is bad
    for (size_t i = 0; i < 3; ++i)
    {
        // The order of the items in the callback is not assumed, so each one is recognised by its
        // quality.
        if (first.qualities[i] == 0x18)
            EXPECT_EQ(VT_EMPTY, first.values[i].vt);
        else
            EXPECT_EQ(0xC0, first.qualities[i]);
    }
    // Sending a callback sets the server's last update time.
    EXPECT_NE(0u, m_server.m_lastUpdateTime.dwLowDateTime | m_server.m_lastUpdateTime.dwHighDateTime);

    // Nothing changed: nothing sent.
    Advance(1000);
    m_group->RunDataChangeCallback();
    // An unchanged cache yields no callback at all, not an empty one.
    EXPECT_EQ(1u, sink.Count());

    // One change: that item alone, its new value.
    SetLeaf(m_component->m_i4, CComVariant(43L));
    Advance(1000);
    m_group->RunDataChangeCallback();
    ASSERT_EQ(2u, sink.Count());
    CRecordedCallback second = sink.Calls()[1];
    ASSERT_EQ(1u, second.clientHandles.size());
    // 100 is the client handle expected for I4 in this fixture.
    EXPECT_EQ(100u, second.clientHandles[0]);
    EXPECT_EQ(43, second.values[0].lVal);
    EXPECT_EQ(S_OK, second.masterQuality);
    EXPECT_EQ(S_OK, second.masterError);

    // A bad quality is reported once, without a value; a change under it is not.
    SetLeaf(m_component->m_i4, CComVariant(44L), 0x00);
    Advance(1000);
    m_group->RunDataChangeCallback();
    // The value changes while the quality stays bad; the test expects no callback for this, so the
    // count stays at 3.
    SetLeaf(m_component->m_i4, CComVariant(45L), 0x00);
    Advance(1000);
    m_group->RunDataChangeCallback();
    ASSERT_EQ(3u, sink.Count());
    CRecordedCallback bad = sink.Calls()[2];
    EXPECT_EQ(VT_EMPTY, bad.values[0].vt);
    EXPECT_EQ(0x00, bad.qualities[0]);
    EXPECT_EQ(S_FALSE, bad.masterQuality);
    Unadvise(m_group, 1);
}

TEST_F(QELGroupSubscription, DisabledOrSinklessGroupsKeepChangesForTheNextCheck)
{
    CRecordingDataSink sink;
    AddItems(m_group, {L"I4"});
    // No sink: nothing taken up.
    Advance(20);
    // With no sink the check sends nothing, and I4's first value is still waiting to be sent.
    m_group->RunDataChangeCallback();
    const DWORD cookie = Advise(m_group, &sink);
    BOOL enabled = TRUE;
    EXPECT_EQ(S_OK, m_group->GetEnable(&enabled));
    EXPECT_EQ(TRUE, enabled);
    // Disabling stops data callbacks but leaves the group active.
    EXPECT_EQ(S_OK, m_group->SetEnable(FALSE));
    EXPECT_EQ(S_OK, m_group->GetEnable(&enabled));
    EXPECT_EQ(FALSE, enabled);
    Advance(1000);
    m_group->RunDataChangeCallback();
    EXPECT_EQ(0u, sink.Count());
    // Keep-alives go out while disabled.
    DWORD revised = 0;
    // The keep-alive's return value is ignored; 1000 is a rate the group accepts unrevised.
    m_group->SetKeepAlive(1000, &revised);
    Advance(1000);
    m_group->RunKeepAliveCallback();
    ASSERT_EQ(1u, sink.Count());
    // A keep-alive is a callback with no items.
    EXPECT_TRUE(sink.Calls()[0].clientHandles.empty());
    // Enabled again: the differences since the last value sent.
    SetLeaf(m_component->m_i4, CComVariant(50L));
    // The value is set while the group is disabled and sent at the first check after it is enabled
    // again.
    EXPECT_EQ(S_OK, m_group->SetEnable(TRUE));
    Advance(1000);
    m_group->RunDataChangeCallback();
    ASSERT_EQ(2u, sink.Count());
    ASSERT_EQ(1u, sink.Calls()[1].clientHandles.size());
    // Only one item is sent, with the newest value, 50.
    EXPECT_EQ(50, sink.Calls()[1].values[0].lVal);
    Unadvise(m_group, cookie);
}

TEST_F(QELGroupSubscription, FanOutFollowsTheSinkListAndSurvivesAdviseAndUnadviseInside)
{
    std::vector<std::string> order;
    CRecordingDataSink first, second, late;
    first.m_name = "first";
    second.m_name = "second";
    late.m_name = "late";
    // All three sinks append their names to one shared vector, which records the order of the
    // callbacks.
    first.m_order = second.m_order = late.m_order = &order;
    const DWORD firstCookie = Advise(m_group, &first);
    const DWORD secondCookie = Advise(m_group, &second);
    // Cookies are handed out 1, 2, … in the order of the Advise calls.
    EXPECT_EQ(1u, firstCookie);
    EXPECT_EQ(2u, secondCookie);
    AddItems(m_group, {L"I4"});
    // The first sink unadvises itself and advises another from within its callback.
    DWORD lateCookie = 0;
    bool done = false;
    first.m_onDataChange = [&] {
        // The guard makes the callback act only once, so the second pass runs undisturbed.
        if (done)
            return;
        done = true;
        EXPECT_EQ(S_OK, Unadvise(m_group, firstCookie));
        lateCookie = Advise(m_group, &late);
    };
    Advance(20);
    m_group->RunDataChangeCallback();
    // The sink that removed itself does not stop the pass: second is still called, and late, added
    // during the pass, is not.
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), order);
    EXPECT_EQ(1u, lateCookie); // the freed slot is reused
    SetLeaf(m_component->m_i4, CComVariant(1L));
    Advance(1000);
    m_group->RunDataChangeCallback();
    // late took slot 1, ahead of second, so in the second pass it is called first.
    EXPECT_EQ((std::vector<std::string>{"first", "second", "late", "second"}), order);
    EXPECT_EQ(S_OK, Unadvise(m_group, lateCookie));
    EXPECT_EQ(S_OK, Unadvise(m_group, secondCookie));
}

TEST_F(QELGroupSubscription, ConnectionPointRules)
{
    CComPtr<IConnectionPoint> point;
    // The container offers only the data-callback connection point.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_group->FindConnectionPoint(IID_IOPCShutdown, &point));
    EXPECT_EQ(E_INVALIDARG, m_group->FindConnectionPoint(IID_IOPCDataCallback, nullptr));
    ASSERT_EQ(S_OK, m_group->FindConnectionPoint(IID_IOPCDataCallback, &point));
    IID iid{};
    EXPECT_EQ(S_OK, point->GetConnectionInterface(&iid));
    EXPECT_TRUE(IsEqualIID(iid, IID_IOPCDataCallback));
    CPlainUnknown plain;
    DWORD cookie = 5;
    // A sink without the callback interface is refused, and the cookie, preset to 5, is set back
    // to 0.
    EXPECT_EQ(CONNECT_E_CANNOTCONNECT, point->Advise(&plain, &cookie));
    EXPECT_EQ(0u, cookie);
    EXPECT_EQ(E_POINTER, point->Advise(nullptr, &cookie));
    // Cookie 0 and a cookie never handed out are both refused.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(0));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(3));
    CComPtr<IEnumConnectionPoints> points;
    // A null enumerator output is answered with E_FAIL.
    EXPECT_EQ(E_FAIL, m_group->EnumConnectionPoints(nullptr));
    EXPECT_EQ(S_OK, m_group->EnumConnectionPoints(&points));

    // A removed group refuses the container's calls but still releases its sinks.
    CRecordingDataSink sink;
    ASSERT_EQ(S_OK, point->Advise(&sink, &cookie));
    CComObject<CQELGroup>* removed = m_group;
    // The extra reference keeps the object alive after RemoveGroup; erasing it from m_groups stops
    // the fixture from removing it a second time.
    removed->AddRef();
    RemoveGroup(removed);
    m_groups.erase(m_groups.begin());
    CComPtr<IConnectionPoint> again;
    EXPECT_EQ(E_FAIL, removed->FindConnectionPoint(IID_IOPCDataCallback, &again));
    EXPECT_EQ(E_FAIL, removed->EnumConnectionPoints(&points.p));
    // A connection point obtained before the removal can still release its sink.
    EXPECT_EQ(S_OK, point->Unadvise(cookie));
    point.Release();
    // Drops the extra reference taken above.
    removed->Release();
}

TEST_F(QELGroupSubscription, ARemovedGroupSendsNothing)
{
    CRecordingDataSink sink;
    Advise(m_group, &sink);
    AddItems(m_group, {L"I4"});
    DWORD revised = 0;
    m_group->SetKeepAlive(1000, &revised);
    CComObject<CQELGroup>* removed = m_group;
    removed->AddRef();
    RemoveGroup(removed);
    m_groups.erase(m_groups.begin());
    // Snapshot of the due times reported so far; a removed group must add none.
    const size_t reportedDues = m_server.m_updateDues.size();
    Advance(5000);
    removed->RunDataChangeCallback();
    removed->RunKeepAliveCallback();
    // A direct send with zero items and null arrays is also silent.
    removed->SendDataChange(0, S_OK, S_OK, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(0u, sink.Count());
    EXPECT_EQ(reportedDues, m_server.m_updateDues.size()); // its server is not called any more
    removed->Release();
}

TEST_F(QELGroupSubscription, ItemDeadbandCodesAndEffect)
{
    CRecordingDataSink sink;
    Advise(m_group, &sink);
    const std::vector<OPCHANDLE> handles = AddItems(m_group, {L"Analog", L"Text"});
    const OPCHANDLE analog = handles[0];
    const OPCHANDLE text = handles[1];
    CComObject<CQELGroup>* other = AddGroup();
    const OPCHANDLE foreign = AddItems(other, {L"Analog"})[0];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        OPCHANDLE handle;
        float value;
        HRESULT expected;
    };
    // Deadbands above 100, negative or NaN fail with E_INVALIDARG, even on the text item, so the
    // range is checked before support. A valid value on text is not supported, another group's
    // handle is invalid, and 0 and 100 are both accepted, which leaves 100 set on analog.
    const Case sets[] = {{analog, 150.0f, E_INVALIDARG}, {analog, -1.0f, E_INVALIDARG}, {analog, nan, E_INVALIDARG},
                         {text, 150.0f, E_INVALIDARG},   {text, 50.0f, OPC_E_DEADBANDNOTSUPPORTED},
                         {foreign, 5.0f, OPC_E_INVALIDHANDLE}, {analog, 0.0f, S_OK}, {analog, 100.0f, S_OK}};
    for (const Case& c : sets)
    {
        OPCHANDLE handle = c.handle;
        float value = c.value;
        HRESULT* errors = nullptr;
        // A single failed entry turns the call's result into S_FALSE.
        EXPECT_EQ(c.expected == S_OK ? S_OK : S_FALSE, m_group->SetItemDeadband(1, &handle, &value, &errors));
        EXPECT_EQ(c.expected, errors[0]) << c.value;
        CoTaskMemFree(errors);
    }
    // Another group's item is untouched.
    OPCHANDLE foreignHandle = foreign;
    FLOAT* values = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(S_FALSE, other->GetItemDeadband(1, &foreignHandle, &values, &errors));
    EXPECT_EQ(OPC_E_DEADBANDNOTSET, errors[0]);
    // The item has no deadband, and its failed entry reads 0.0.
    EXPECT_EQ(0.0f, values[0]);
    CoTaskMemFree(values);
    CoTaskMemFree(errors);

    // Get of a set, a non-analog and an unknown item; failed entries read 0.0.
    OPCHANDLE three[] = {analog, text, 0xDEAD};
    EXPECT_EQ(S_FALSE, m_group->GetItemDeadband(3, three, &values, &errors));
    EXPECT_EQ(S_OK, errors[0]);
    // The 100 set last in the table is what Get returns.
    EXPECT_EQ(100.0f, values[0]);
    EXPECT_EQ(OPC_E_DEADBANDNOTSUPPORTED, errors[1]);
    EXPECT_EQ(OPC_E_INVALIDHANDLE, errors[2]);
    EXPECT_EQ(0.0f, values[1]);
    EXPECT_EQ(0.0f, values[2]);
    CoTaskMemFree(values);
    CoTaskMemFree(errors);

    // Clear twice: S_OK, then not set.
    OPCHANDLE one = analog;
    EXPECT_EQ(S_OK, m_group->ClearItemDeadband(1, &one, &errors));
    CoTaskMemFree(errors);
    EXPECT_EQ(S_FALSE, m_group->ClearItemDeadband(1, &one, &errors));
    EXPECT_EQ(OPC_E_DEADBANDNOTSET, errors[0]);
    CoTaskMemFree(errors);

    // Effect at the next check: group 0, item 10 on EU 0..100.
    Advance(20);
    // The first check sends the initial values; the sink is then cleared so the counts below only
    // see changes.
    m_group->RunDataChangeCallback();
    sink.Clear();
    float ten = 10.0f;
    EXPECT_EQ(S_OK, m_group->SetItemDeadband(1, &one, &ten, &errors));
    CoTaskMemFree(errors);
    // The test expects 55 to fall inside the 10-unit band, that is 10 % of the EU range 0..100,
    // around the last value sent, and 61 to fall outside it.
    SetLeaf(m_component->m_analog, CComVariant(55.0));
    Advance(1000);
    m_group->RunDataChangeCallback();
    EXPECT_EQ(0u, sink.Count());
    SetLeaf(m_component->m_analog, CComVariant(61.0));
    Advance(1000);
    m_group->RunDataChangeCallback();
    EXPECT_EQ(1u, sink.Count());
    EXPECT_EQ(S_OK, m_group->ClearItemDeadband(1, &one, &errors));
    CoTaskMemFree(errors);
    // With the deadband cleared, 62 differs from the 61 just sent by only 1 and is still sent.
    SetLeaf(m_component->m_analog, CComVariant(62.0));
    Advance(1000);
    m_group->RunDataChangeCallback();
    EXPECT_EQ(2u, sink.Count());
    Unadvise(m_group, 1);
}
}
