// The group's asynchronous IO in process: the argument and check order of each method,
// the completion callbacks (transaction ID, group handle, valid items in order, master
// results), refreshes, cancellation, a pending read of a removed group, and a start
// that fails after its requests went out.
#include "opcserver/objects/QELGroup.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "opcserver/objects/QELTransaction.h"
#include "tests/foundation/threads/WorkerTestSupport.h"
#include "tests/opcserver/objects/GroupTestSupport.h"
#include "tests/opcserver/objects/RecordingDataSink.h"

#include <atomic>
#include <functional>
#include <stdexcept>

namespace
{
class QELGroupAsyncIO : public GroupFixture
{
protected:
    DWORD Advise(CQELGroup* group, IUnknown* sink)
    {
        CComPtr<IConnectionPoint> point;
        EXPECT_EQ(S_OK, group->FindConnectionPoint(IID_IOPCDataCallback, &point));
        DWORD cookie = 0;
        EXPECT_EQ(S_OK, point->Advise(sink, &cookie));
        return cookie;
    }
    void Unadvise(CQELGroup* group, DWORD cookie)
    {
        CComPtr<IConnectionPoint> point;
        EXPECT_EQ(S_OK, group->FindConnectionPoint(IID_IOPCDataCallback, &point));
        EXPECT_EQ(S_OK, point->Unadvise(cookie));
    }
    // The errors are copied only when the method returned an array; otherwise the vector ends up
    // empty.
    HRESULT AsyncRead(std::vector<OPCHANDLE> handles, DWORD transid, DWORD& cancel, std::vector<HRESULT>& errors)
    {
        HRESULT* out = nullptr;
        const HRESULT hr = m_group->Read(static_cast<DWORD>(handles.size()), handles.data(), transid, &cancel, &out);
        errors.assign(out, out + (out != nullptr ? handles.size() : 0));
        CoTaskMemFree(out);
        return hr;
    }
};

// No sink is advised in this test, so every asynchronous method answers CONNECT_E_NOCONNECTION.
TEST_F(QELGroupAsyncIO, WithoutASinkEveryMethodAnswersNoConnection)
{
    OPCHANDLE handle = AddItem(L"I4");
    DWORD cancel = 9;
    // A non-null marker value, so that expecting nullptr proves the method cleared the output
    // itself.
    HRESULT* errors = reinterpret_cast<HRESULT*>(1);
    CComVariant value(1L);
    DWORD maxAge = 0;
    OPCITEMVQT vqt{};
    vqt.vDataValue.vt = VT_I4;
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_group->Read(1, &handle, 1, &cancel, &errors));
    EXPECT_EQ(nullptr, errors);
    errors = reinterpret_cast<HRESULT*>(1);
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_group->Write(1, &handle, &value, 1, &cancel, &errors));
    EXPECT_EQ(nullptr, errors);
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_group->ReadMaxAge(1, &handle, &maxAge, 1, &cancel, &errors));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_group->WriteVQT(1, &handle, &vqt, 1, &cancel, &errors));
    EXPECT_EQ(nullptr, errors);
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_group->Refresh2(OPC_DS_CACHE, 1, &cancel));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_group->RefreshMaxAge(0, 1, &cancel));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_group->SetEnable(FALSE));
    BOOL enabled = TRUE;
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_group->GetEnable(&enabled));
    // GetEnable still writes FALSE to its output while it returns the error.
    EXPECT_EQ(FALSE, enabled);
}

TEST_F(QELGroupAsyncIO, ArgumentChecksInTheirOrder)
{
    CRecordingDataSink sink;
    const DWORD cookie = Advise(m_group, &sink);
    OPCHANDLE handle = AddItem(L"I4");
    DWORD cancel = 0;
    HRESULT* errors = nullptr;
    CComVariant value(1L);
    DWORD maxAge = 0;
    OPCITEMVQT vqt{};
    FLOAT deadband = 5.0f;
    FLOAT* deadbands = nullptr;
    struct Case
    {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    CQELGroup& g = *m_group;
    // Each call fails its argument check before any errors array is made. Cancel2 of an unknown ID
    // is E_FAIL rather than E_INVALIDARG. Refresh2 refuses transaction ID 0.
    const Case cases[] = {
        {"Read count 0", [&] { return g.Read(0, &handle, 1, &cancel, &errors); }, E_INVALIDARG},
        {"Read cancel NULL", [&] { return g.Read(1, &handle, 1, nullptr, &errors); }, E_INVALIDARG},
        {"Read errors NULL", [&] { return g.Read(1, &handle, 1, &cancel, nullptr); }, E_INVALIDARG},
        {"Write values NULL", [&] { return g.Write(1, &handle, nullptr, 1, &cancel, &errors); }, E_INVALIDARG},
        {"Write cancel NULL", [&] { return g.Write(1, &handle, &value, 1, nullptr, &errors); }, E_INVALIDARG},
        {"ReadMaxAge ages NULL", [&] { return g.ReadMaxAge(1, &handle, nullptr, 1, &cancel, &errors); }, E_INVALIDARG},
        {"ReadMaxAge errors NULL", [&] { return g.ReadMaxAge(1, &handle, &maxAge, 1, &cancel, nullptr); },
         E_INVALIDARG},
        {"WriteVQT VQTs NULL", [&] { return g.WriteVQT(1, &handle, nullptr, 1, &cancel, &errors); }, E_INVALIDARG},
        {"WriteVQT count 0", [&] { return g.WriteVQT(0, &handle, &vqt, 1, &cancel, &errors); }, E_INVALIDARG},
        {"Refresh2 transid 0", [&] { return g.Refresh2(OPC_DS_CACHE, 0, &cancel); }, E_INVALIDARG},
        {"Refresh2 cancel NULL", [&] { return g.Refresh2(OPC_DS_CACHE, 1, nullptr); }, E_INVALIDARG},
        {"Refresh2 source 3", [&] { return g.Refresh2(static_cast<OPCDATASOURCE>(3), 1, &cancel); }, E_INVALIDARG},
        {"RefreshMaxAge cancel NULL", [&] { return g.RefreshMaxAge(0, 1, nullptr); }, E_INVALIDARG},
        {"GetEnable NULL", [&] { return g.GetEnable(nullptr); }, E_INVALIDARG},
        {"Cancel2 unknown", [&] { return g.Cancel2(0xDEAD); }, E_FAIL},
        {"SetItemDeadband count 0", [&] { return g.SetItemDeadband(0, &handle, &deadband, &errors); }, E_INVALIDARG},
        {"SetItemDeadband handles NULL", [&] { return g.SetItemDeadband(1, nullptr, &deadband, &errors); },
         E_INVALIDARG},
        {"SetItemDeadband values NULL", [&] { return g.SetItemDeadband(1, &handle, nullptr, &errors); }, E_INVALIDARG},
        {"GetItemDeadband values NULL", [&] { return g.GetItemDeadband(1, &handle, nullptr, &errors); },
         E_INVALIDARG},
        {"GetItemDeadband errors NULL", [&] { return g.GetItemDeadband(1, &handle, &deadbands, nullptr); },
         E_INVALIDARG},
        {"ClearItemDeadband errors NULL", [&] { return g.ClearItemDeadband(1, &handle, nullptr); }, E_INVALIDARG},
    };
    for (const Case& c : cases)
    {
        // errors is reset for each case, so a case that allocated an array would show as non-null.
        errors = nullptr;
        EXPECT_EQ(c.expected, c.call()) << c.name;
        EXPECT_EQ(nullptr, errors) << c.name;
    }
    // None of the refused calls reached the sink.
    EXPECT_EQ(0u, sink.Count());

    // Refresh of an inactive group, or of one without an active item: E_FAIL.
    m_group->SetActive(false);
    EXPECT_EQ(E_FAIL, m_group->Refresh2(OPC_DS_CACHE, 1, &cancel));
    m_group->SetActive(true);
    HRESULT* itemErrors = nullptr;
    // I4 was the only item, so after this the group has no active item and both kinds of refresh
    // fail.
    EXPECT_EQ(S_OK, m_group->SetActiveState(1, &handle, FALSE, &itemErrors));
    CoTaskMemFree(itemErrors);
    EXPECT_EQ(E_FAIL, m_group->Refresh2(OPC_DS_DEVICE, 1, &cancel));
    EXPECT_EQ(E_FAIL, m_group->RefreshMaxAge(0, 1, &cancel));

    // A removed group: E_FAIL before any argument test.
    CComObject<CQELGroup>* removed = m_group;
    // The extra reference keeps the object alive after RemoveGroup releases it.
    removed->AddRef();
    RemoveGroup(removed);
    // It is taken out of m_groups so TearDown does not remove it a second time.
    m_groups.erase(m_groups.begin());
    // A removed group answers E_FAIL even when the arguments are ones that would otherwise give
    // E_INVALIDARG, such as count 0, transaction ID 0 or null pointers.
    EXPECT_EQ(E_FAIL, removed->Read(0, nullptr, 1, &cancel, &errors));
    EXPECT_EQ(E_FAIL, removed->Refresh2(OPC_DS_CACHE, 0, &cancel));
    EXPECT_EQ(E_FAIL, removed->SetEnable(TRUE));
    EXPECT_EQ(E_FAIL, removed->SetItemDeadband(0, nullptr, nullptr, nullptr));
    removed->Release();
    (void)cookie;
}

TEST_F(QELGroupAsyncIO, ReadsAndWritesCompleteWithTheClientsTransactionAndValidItemsInOrder)
{
    CRecordingDataSink sink;
    m_group->SetClientHandle(55);
    const DWORD cookie = Advise(m_group, &sink);
    // AddItems gives client handles 100 upward, so Text is 101 and I4 is 100.
    const std::vector<OPCHANDLE> handles = AddItems(m_group, {L"I4", L"Text", L"ReadOnly", L"Quality18"});
    DWORD cancel = 0;
    std::vector<HRESULT> errors;
    // One bad handle makes the result S_FALSE. The callback lists only the valid items, in request
    // order: Text (101), then I4 (100). That is why values[1] holds I4's 42.
    EXPECT_EQ(S_FALSE, AsyncRead({handles[1], 0xBAD, handles[0]}, 0, cancel, errors));
    EXPECT_EQ((std::vector<HRESULT>{S_OK, OPC_E_INVALIDHANDLE, S_OK}), errors);
    EXPECT_NE(0u, cancel);
    ASSERT_TRUE(sink.WaitFor(1));
    CRecordedCallback read = sink.Calls()[0];
    EXPECT_EQ("read", read.method);
    EXPECT_EQ(0u, read.transactionID); // 0 is a transaction ID like any other
    EXPECT_EQ(55u, read.group);
    EXPECT_EQ(S_FALSE, read.masterError);
    EXPECT_EQ(S_FALSE, read.masterQuality); // the invalid item's quality 0 counts
    EXPECT_EQ((std::vector<OPCHANDLE>{101, 100}), read.clientHandles);
    EXPECT_EQ(TreeValue, read.values[1].lVal);

    // Only unknown handles: S_FALSE, no callback, a cancel ID that names nothing.
    sink.Clear();
    // No valid handle means nothing was queued, so the returned cancel ID names no transaction.
    EXPECT_EQ(S_FALSE, AsyncRead({0xBAD}, 3, cancel, errors));
    EXPECT_EQ(E_FAIL, m_group->Cancel2(cancel));

    // A write: the read-only leaf refuses in the call; the other completes.
    OPCHANDLE writeHandles[] = {handles[2], handles[0]};
    CComVariant values[] = {CComVariant(5L), CComVariant(6L)};
    HRESULT* writeErrors = nullptr;
    // The read-only item is refused inside the call with OPC_E_BADRIGHTS. Only I4 (client handle
    // 100) reaches the callback, and its master error is S_FALSE.
    EXPECT_EQ(S_FALSE, m_group->Write(2, writeHandles, values, 9, &cancel, &writeErrors));
    EXPECT_EQ(OPC_E_BADRIGHTS, writeErrors[0]);
    EXPECT_EQ(S_OK, writeErrors[1]);
    CoTaskMemFree(writeErrors);
    ASSERT_TRUE(sink.WaitFor(1));
    CRecordedCallback write = sink.Calls()[0];
    EXPECT_EQ("write", write.method);
    EXPECT_EQ(9u, write.transactionID);
    EXPECT_EQ(S_FALSE, write.masterError);
    EXPECT_EQ((std::vector<OPCHANDLE>{100}), write.clientHandles);

    // A bad quality arrives without a value.
    sink.Clear();
    // Quality18 holds quality 0x18. The callback gives that quality with an empty value.
    EXPECT_EQ(S_OK, AsyncRead({handles[3]}, 4, cancel, errors));
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(VT_EMPTY, sink.Calls()[0].values[0].vt);
    EXPECT_EQ(0x18, sink.Calls()[0].qualities[0]);
    Unadvise(m_group, cookie);
}

TEST_F(QELGroupAsyncIO, RefreshesReportEveryActiveItemAsADataChange)
{
    CRecordingDataSink sink;
    const DWORD cookie = Advise(m_group, &sink);
    AddItems(m_group, {L"I4", L"Text"});
    // Flag is added inactive, so each refresh reports only the two active items.
    AddItems(m_group, {L"Flag"}, FALSE);
    DWORD cancel = 0;
    EXPECT_EQ(S_OK, m_group->Refresh2(OPC_DS_CACHE, 12, &cancel));
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ("data", sink.Calls()[0].method);
    EXPECT_EQ(12u, sink.Calls()[0].transactionID);
    EXPECT_EQ(2u, sink.Calls()[0].clientHandles.size());
    // Unchanged items again, from the device and with max age; transaction ID 0 taken.
    EXPECT_EQ(S_OK, m_group->Refresh2(OPC_DS_DEVICE, 13, &cancel));
    // Unlike Refresh2, RefreshMaxAge accepts transaction ID 0, and the callback carries it.
    EXPECT_EQ(S_OK, m_group->RefreshMaxAge(0xFFFFFFFF, 0, &cancel));
    ASSERT_TRUE(sink.WaitFor(3));
    EXPECT_EQ(2u, sink.Calls()[1].clientHandles.size());
    EXPECT_EQ(0u, sink.Calls()[2].transactionID);
    Unadvise(m_group, cookie);
}

TEST_F(QELGroupAsyncIO, CancelledAndOrphanedReadsNeverCallBack)
{
    CRecordingDataSink sink;
    const DWORD cookie = Advise(m_group, &sink);
    const OPCHANDLE slow = AddItem(L"Slow", FALSE);
    DWORD cancel = 0;
    std::vector<HRESULT> errors;
    // The slow leaf's gate starts closed, so this read stays pending and Cancel2 can still reach
    // it.
    ASSERT_EQ(S_OK, AsyncRead({slow}, 21, cancel, errors));
    EXPECT_EQ(S_OK, m_group->Cancel2(cancel));
    // OnCancelComplete came before Cancel2 returned, on this thread.
    ASSERT_EQ(1u, sink.Count());
    EXPECT_EQ("cancel", sink.Calls()[0].method);
    EXPECT_EQ(21u, sink.Calls()[0].transactionID);
    // A cancelled transaction is gone, so cancelling it a second time fails.
    EXPECT_EQ(E_FAIL, m_group->Cancel2(cancel));

    // The cancelled read's answer comes while the group stays advised; the next read on
    // the same channel is answered after it: only that one calls back.
    m_component->m_slow->Open();
    // Opening the gate lets the cancelled read answer first. Read 24 on the same channel is
    // answered after it, so a second callback that carries 24 shows the cancelled read sent none.
    ASSERT_EQ(S_OK, AsyncRead({slow}, 24, cancel, errors));
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_EQ("read", sink.Calls()[1].method);
    EXPECT_EQ(24u, sink.Calls()[1].transactionID);

    // A pending read of a group that is removed: no callback. Another group's read on the
    // same channel, answered after it, completes.
    m_component->m_slow->Close();
    CComObject<CQELGroup>* other = AddGroup();
    CRecordingDataSink otherSink;
    const DWORD otherCookie = Advise(other, &otherSink);
    const OPCHANDLE otherItem = AddItems(other, {L"Slow"}, FALSE)[0];
    ASSERT_EQ(S_OK, AsyncRead({slow}, 22, cancel, errors));
    // The group's first sink is swapped for a fresh one, so any callback after the removal would
    // land in removedSink.
    Unadvise(m_group, cookie);
    CRecordingDataSink removedSink;
    Advise(m_group, &removedSink);
    CComObject<CQELGroup>* removed = m_group;
    removed->AddRef();
    RemoveGroup(removed);
    m_groups.erase(m_groups.begin());
    m_component->m_slow->Open();
    HRESULT* otherErrors = nullptr;
    DWORD otherCancel = 0;
    OPCHANDLE handle = otherItem;
    // Read 23 is queued behind read 22 on the slow channel. By the time its callback arrives, read
    // 22 has also been answered, which makes the zero count of removedSink meaningful.
    EXPECT_EQ(S_OK, other->Read(1, &handle, 23, &otherCancel, &otherErrors));
    CoTaskMemFree(otherErrors);
    ASSERT_TRUE(otherSink.WaitFor(1));
    EXPECT_EQ(23u, otherSink.Calls()[0].transactionID);
    EXPECT_EQ(2u, sink.Count());
    EXPECT_EQ(0u, removedSink.Count());
    removed->Release();
    Unadvise(other, otherCookie);
}

// Lets its requests go, waits until their answers have completed it (the completion
// deletes it and takes its handle out of the map), then raises: a start that fails
// after it queued requests, with the window before its caller's clean-up held open.
class CLateFailingTransaction : public CQELTransaction
{
public:
    using CQELTransaction::CQELTransaction;
    // Counts destructions so the test can check that the object is deleted exactly once.
    ~CLateFailingTransaction() override { ++s_destroyed; }
    // The base Start sends the requests out. The completion then deletes this object, so after
    // that point only the captured handle is used, never this object.
    bool Start(HANDLE completionEvent) override
    {
        CQELTransaction::Start(completionEvent);
        const DWORD handle = GetHandle();
        // Only the map is read from here on: this object is gone once its handle is.
        WaitUntil([handle] {
            CTransactionHandleMap& map = GetTransactionHandleMap();
            CSynCriticalSectionLock lock(&map.GetLock());
            CQELTransaction* found = nullptr;
            return !map.Lookup(handle, found);
        });
        throw std::runtime_error("Start failed after its requests went out.");
    }
    static inline std::atomic<int> s_destroyed{0};
};

class CLateFailingGroup : public CQELGroup
{
public:
    // The group's Read builds its transaction through this override, so the read below gets the
    // late-failing one.
    CQELTransaction* CreateTransaction() override { return new CLateFailingTransaction(this); }
};

TEST_F(QELGroupAsyncIO, AStartThatFailsAfterItsRequestsCompletedDeletesNothingTwice)
{
    // The group is built by hand, with the same steps as AddGroup but of the failing subclass. It
    // is not in m_groups, so the test removes it itself at the end.
    CComObject<CLateFailingGroup>* group = nullptr;
    ASSERT_EQ(S_OK, CComObject<CLateFailingGroup>::CreateInstance(&group));
    group->AddRef();
    group->SetServer(&m_server);
    group->SetComponent(m_component);
    group->SetServerHandle(GetGroupHandleMap().AddObject(group));
    group->SetNameUnchecked("LateFailing");
    m_component->RegisterGroup(group);
    group->SetActive(true);
    CRecordingDataSink sink;
    const DWORD cookie = Advise(group, &sink);
    OPCHANDLE handle = AddItems(group, {L"I4"})[0];
    // The map's count before the read; after the failed start it must be back to this number, with
    // no entry left behind.
    const INT_PTR transactions = GetTransactionHandleMap().GetCount();
    CLateFailingTransaction::s_destroyed = 0;

    DWORD cancel = 0;
    HRESULT* errors = nullptr;
    // The start throws, the call returns E_FAIL and no errors array, and the transaction is
    // deleted exactly once.
    EXPECT_EQ(E_FAIL, group->Read(1, &handle, 5, &cancel, &errors));
    EXPECT_EQ(nullptr, errors);
    EXPECT_EQ(1, CLateFailingTransaction::s_destroyed.load());
    EXPECT_EQ(transactions, GetTransactionHandleMap().GetCount());
    // The answer that completed it went out before the method failed.
    ASSERT_EQ(1u, sink.Count());
    EXPECT_EQ("read", sink.Calls()[0].method);
    EXPECT_EQ(5u, sink.Calls()[0].transactionID);

    Unadvise(group, cookie);
    // The same clean-up steps as RemoveGroup, in the same order.
    GetGroupHandleMap().RemoveObject(group->GetServerHandle());
    group->Remove();
    m_component->UnregisterGroup(group);
    group->Release();
}
}
