// Transactions prepared on a real group with the tick clock injected: which items read
// the device and which the item's last value, the per-item refusals and write flags,
// answers that come after a cancel, and a start that refuses before it queues.
#include "opcserver/objects/QELTransaction.h"

#include "opcserver/base/OPCErrorTexts.h"
#include "opcserver/runtime/IORequest.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/channels/ChannelTestSupport.h"
#include "tests/opcserver/objects/GroupTestSupport.h"

namespace
{
class QELTransaction : public GroupFixture
{
protected:
    // Keeps the fixture's channels from running, so requests that Start queues stay outstanding
    // until a test answers them with CompleteRequest.
    bool RunChannels() const override { return false; }
};

TEST_F(QELTransaction, DeviceOrCacheTable)
{
    constexpr LONGLONG taken = 10000; // tick at which the leaf stored the value taken up
    struct Case
    {
        const char* name;
        bool takeUpValue;
        DWORD maxAge;
        DWORD now;
        bool device;
    };
    // The device is read unless the last value is strictly younger than the max age. For example,
    // a value taken at 10000 and read at 10999 is 999 ticks old, under 1000, so the cache answers;
    // at 11000 it is exactly 1000 old and goes to the device. Max age 0 and a missing value always
    // need the device.
    const Case cases[] = {
        {"max age 0", true, 0, 10001, true},
        {"no value taken up, max age never", false, MaxAgeNever, 10001, true},
        {"younger than max age", true, 1000, 10999, false},
        {"exactly max age old", true, 1000, 11000, true},
        {"older than max age", true, 1000, 20000, true},
        {"max age never", true, MaxAgeNever, 4000000000u, false},
    };
    CFakeTimeSource clock;
    CScopedTestClock scope(&clock);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Resets the clock on every pass, since the previous case moved it to its own read time.
        clock.m_tick = static_cast<DWORD>(taken);
        const OPCHANDLE handle = AddItem(L"I4");
        if (c.takeUpValue)
        {
            // Stores a value in the leaf at tick taken; UpdateLastValue then copies it into the
            // item, whose time the transaction ages against now.
            m_component->m_i4->UpdateCache(taken, CVTQ(CComVariant(7L), FILETIME{}, 0xC0), S_OK);
            CQELGroup::CLockedOwnItem item(*m_group, handle);
            ASSERT_TRUE(item->UpdateLastValue());
            EXPECT_EQ(taken, item->GetLastValueTime());
        }
        clock.m_tick = c.now;
        CQELTransaction transaction(m_group);
        OPCHANDLE handles[] = {handle};
        transaction.Prepare(TransactionRead, 0, 1, handles, &c.maxAge, nullptr, nullptr);
        EXPECT_EQ(S_OK, transaction.GetItemError(0));
        EXPECT_EQ(c.device, (transaction.GetItemFlags(0) & TransactionFlagNeedsDevice) != 0);
        HRESULT* errors = nullptr;
        // Removes the item so the next case starts without a taken-up value.
        m_group->RemoveItems(1, handles, &errors);
        CoTaskMemFree(errors);
    }
}

TEST_F(QELTransaction, RefusedItemsTakeNoPartAndCountInTheMasterResults)
{
    const std::vector<OPCHANDLE> handles = AddItems(m_group, {L"I4", L"ReadOnly", L"WriteOnly"});
    // 0x1234 is not a handle of any added item and so is refused as invalid.
    OPCHANDLE write[] = {handles[0], handles[1], 0x1234};
    OPCITEMVQT vqts[3] = {};
    for (OPCITEMVQT& vqt : vqts)
    {
        vqt.vDataValue.vt = VT_I4;
        vqt.vDataValue.lVal = 9;
        vqt.bQualitySpecified = TRUE;
        vqt.wQuality = 0x40;
    }
    CQELTransaction writing(m_group);
    writing.Prepare(TransactionWrite, 0, 3, write, nullptr, nullptr, vqts);
    EXPECT_EQ(S_OK, writing.GetItemError(0));
    // Only the value and quality flags are set because bTimeStampSpecified stays zero in every
    // VQT.
    EXPECT_EQ(WriteFlagValueGiven | WriteFlagQualityGiven | TransactionFlagNeedsDevice, writing.GetItemFlags(0));
    EXPECT_EQ(OPC_E_BADRIGHTS, writing.GetItemError(1));
    EXPECT_EQ(0u, writing.GetItemServerHandle(1));
    EXPECT_EQ(101u, writing.GetItemClientHandle(1)) << "a refused item keeps its client handle";
    EXPECT_EQ(OPC_E_INVALIDHANDLE, writing.GetItemError(2));
    // Some items failing makes both master results S_FALSE rather than an error.
    EXPECT_EQ(S_FALSE, writing.GetMasterError());
    EXPECT_EQ(S_FALSE, writing.GetMasterQuality());

    OPCHANDLE read[] = {handles[2]};
    CQELTransaction reading(m_group);
    reading.Prepare(TransactionRead, 0, 1, read, nullptr, nullptr, nullptr);
    EXPECT_EQ(OPC_E_BADRIGHTS, reading.GetItemError(0));
    // Start returns true when every item was refused, because no request is queued.
    EXPECT_TRUE(reading.Start(nullptr)) << "nothing to send";
}

TEST_F(QELTransaction, AnswersAfterACancelAreIgnored)
{
    OPCHANDLE handles[] = {AddItem(L"I4"), AddItem(L"Counter")};
    CQELTransaction transaction(m_group);
    transaction.Prepare(TransactionRead, 0, 2, handles, nullptr, nullptr, nullptr);
    // Responses are matched by this handle, which is why both CIOResponse calls below carry 77.
    transaction.SetHandle(77);
    EXPECT_FALSE(transaction.Start(nullptr)) << "requests outstanding";
    // An unanswered item reports the timeout error until its answer arrives.
    EXPECT_EQ(QELErrorTransactionTimeout, transaction.GetItemError(0));
    const CVTQ answer(CComVariant(5L), FILETIME{3, 0}, 0xC0);
    // Returns false because the Counter item is still outstanding.
    EXPECT_FALSE(transaction.CompleteRequest(CIOResponse(77, 0, m_group->GetServerHandle(), handles[0], answer, S_OK)));
    // The first Cancel succeeds while a request is outstanding; a second finds nothing left to
    // cancel.
    EXPECT_TRUE(transaction.Cancel());
    EXPECT_FALSE(transaction.Cancel()) << "already cancelled";
    // This answer arrives after the cancel and is dropped, so item 1 keeps the timeout error, an
    // empty value and quality 0.
    EXPECT_FALSE(transaction.CompleteRequest(CIOResponse(77, 1, m_group->GetServerHandle(), handles[1], answer, S_OK)));
    CVTQ vtq;
    HRESULT error = E_FAIL;
    transaction.GetItemResult(0, vtq, error);
    EXPECT_EQ(S_OK, error);
    EXPECT_EQ(5, vtq.GetValue().lVal);
    transaction.GetItemResult(1, vtq, error);
    EXPECT_EQ(QELErrorTransactionTimeout, error);
    EXPECT_EQ(VT_EMPTY, vtq.GetValue().vt);
    EXPECT_EQ(0, vtq.GetQuality());
}

TEST_F(QELTransaction, AStartThatCannotReachEveryLeafQueuesNothing)
{
    OPCHANDLE handles[] = {AddItem(L"I4"), AddItem(L"Counter")};
    CQELTransaction transaction(m_group);
    transaction.Prepare(TransactionRead, 0, 2, handles, nullptr, nullptr, nullptr);
    // The Counter leaf loses its channel with its last item.
    HRESULT* errors = nullptr;
    // Removing the item after Prepare leaves the transaction holding a leaf with no channel.
    ASSERT_EQ(S_OK, m_group->RemoveItems(1, &handles[1], &errors));
    CoTaskMemFree(errors);
    CQELScanningDeviceChannel& own = m_component->GetOwnChannel();
    const int queued = own.GetQueuedRequestCount();

    // Start checks every leaf before queuing, so the failure on the second item leaves the first
    // item's request unqueued as well.
    EXPECT_THROW(transaction.Start(nullptr), CInvalidArgException);
    EXPECT_EQ(queued, own.GetQueuedRequestCount()) << "not even the first item's request";
    EXPECT_FALSE(transaction.Cancel()) << "nothing outstanding";
}
}
