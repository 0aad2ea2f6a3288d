// Items of a real group on real leaves: the change and deadband test, which reads of
// the last value clear a pending change, activation, and the item deadband.
#include "opcserver/objects/QELItem.h"

#include "tests/opcserver/objects/GroupTestSupport.h"

#include <cmath>

namespace
{
// Fixture with RunChannels turned off; the tests below put values into leaf caches themselves
// through SetCache and then read them through the items.
class QELItem : public GroupFixture
{
protected:
    bool RunChannels() const override { return false; }

    // The item behind a handle of the fixture's group; the map lock is not kept.
    CQELItem* ItemOf(OPCHANDLE handle)
    {
        // The locked view is released at the end of this scope, so the returned pointer may be
        // used only while the item stays in the group; the table test removes each item only after
        // its last use.
        CQELGroup::CLockedOwnItem item(*m_group, handle);
        return item.Get();
    }
    static void SetCache(CQELLeaf* leaf, const CComVariant& value, WORD quality, HRESULT result = S_OK)
    {
        // Each call stamps the current tick and the same source time {2, 0}, so the table rows
        // below vary only value, quality and result.
        leaf->UpdateCache(GetTickCount64Plus(), CVTQ(value, FILETIME{2, 0}, quality), result);
    }
};

TEST_F(QELItem, ANewItemHasNoPeriodNoLastValueAndAnEmptyLastVTQ)
{
    // A default-constructed item with no group and no leaf; every getter below must still answer.
    CQELItem item;
    EXPECT_EQ(NoUpdatePeriod, item.GetUpdatePeriod());
    EXPECT_EQ(NoLastValueTime, item.GetLastValueTime());
    CVTQ vtq;
    // result starts as E_FAIL so that the S_OK checked below shows CopyLastValue writes it even
    // when no value has been taken yet.
    HRESULT result = E_FAIL;
    item.CopyLastValue(vtq, result);
    EXPECT_EQ(VT_EMPTY, vtq.GetValue().vt);
    EXPECT_EQ(0, vtq.GetQuality());
    EXPECT_EQ(S_OK, result);
    EXPECT_EQ("", std::string(item.GetItemID())) << "no leaf, no item ID";
}

TEST_F(QELItem, ChangeAndDeadbandTable)
{
    // One row: the leaf to add and the requested type, the group and item deadbands, the cached
    // state before and after, and whether the second UpdateLastValue should report a change.
    struct Case
    {
        const char* name;
        const wchar_t* leaf;
        VARTYPE requested;
        float groupDeadband;
        float itemDeadband; // < 0: none
        CComVariant oldValue;
        WORD oldQuality;
        HRESULT oldResult;
        CComVariant newValue;
        WORD newQuality;
        HRESULT newResult;
        bool changed;
    };
    // Worked rows: with a group deadband of 10, a step from 50.0 to 60.0 is no change but 60.5 is;
    // an item deadband of 5 replaces the group's, so 50.0 to 56.0 counts; with deadband 0 any step
    // counts. The two VT_BSTR rows expect the same results as their analog twins.
    const Case cases[] = {
        {"same text", L"Text", VT_EMPTY, 0, -1, CComVariant(L"a"), 0xC0, S_OK, CComVariant(L"a"), 0xC0, S_OK, false},
        {"other text", L"Text", VT_EMPTY, 0, -1, CComVariant(L"a"), 0xC0, S_OK, CComVariant(L"b"), 0xC0, S_OK, true},
        {"good to uncertain", L"Text", VT_EMPTY, 0, -1, CComVariant(L"a"), 0xC0, S_OK, CComVariant(L"a"), 0x40, S_OK,
         true},
        {"unchanged bad quality, new value", L"I4", VT_EMPTY, 0, -1, CComVariant(1L), 0x18, S_OK, CComVariant(2L), 0x18,
         S_OK, false},
        {"new error", L"I4", VT_EMPTY, 0, -1, CComVariant(1L), 0xC0, S_OK, CComVariant(1L), 0xC0, E_FAIL, true},
        {"analog within group deadband", L"Analog", VT_EMPTY, 10, -1, CComVariant(50.0), 0xC0, S_OK, CComVariant(60.0),
         0xC0, S_OK, false},
        {"analog beyond group deadband", L"Analog", VT_EMPTY, 10, -1, CComVariant(50.0), 0xC0, S_OK,
         CComVariant(60.5), 0xC0, S_OK, true},
        {"item deadband wins", L"Analog", VT_EMPTY, 10, 5, CComVariant(50.0), 0xC0, S_OK, CComVariant(56.0), 0xC0, S_OK,
         true},
        {"deadband 0, equal", L"Analog", VT_EMPTY, 0, -1, CComVariant(50.0), 0xC0, S_OK, CComVariant(50.0), 0xC0, S_OK,
         false},
        {"deadband 0, any step", L"Analog", VT_EMPTY, 0, -1, CComVariant(50.0), 0xC0, S_OK, CComVariant(50.001), 0xC0,
         S_OK, true},
        {"analog as text within", L"Analog", VT_BSTR, 10, -1, CComVariant(50.0), 0xC0, S_OK, CComVariant(60.0), 0xC0,
         S_OK, false},
        {"analog as text beyond", L"Analog", VT_BSTR, 10, -1, CComVariant(50.0), 0xC0, S_OK, CComVariant(60.5), 0xC0,
         S_OK, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The group deadband is set before AddItem in each pass.
        m_group->SetPercentDeadband(c.groupDeadband);
        // Each row adds its own item and removes it at the end, so no row sees a last value left
        // by another.
        const OPCHANDLE handle = AddItem(c.leaf, TRUE, c.requested);
        CQELItem* item = ItemOf(handle);
        ASSERT_NE(nullptr, item);
        if (c.itemDeadband >= 0)
        {
            ASSERT_EQ(S_OK, item->SetDeadband(c.itemDeadband));
        }
        CQELLeafBase* found = nullptr;
        ASSERT_EQ(S_OK, m_component->LookupLeaf(CString(c.leaf), 0, found));
        CQELLeaf* leaf = dynamic_cast<CQELLeaf*>(found);
        // The old state is cached, taken into the item and then consumed by TakeLastValue, so that
        // the following UpdateLastValue reports only the old-to-new difference.
        SetCache(leaf, c.oldValue, c.oldQuality, c.oldResult);
        item->UpdateLastValue();
        CVTQ taken;
        HRESULT result = S_OK;
        // A freshly added item has a pending value, so this take must succeed.
        ASSERT_TRUE(item->TakeLastValue(false, taken, result));
        SetCache(leaf, c.newValue, c.newQuality, c.newResult);
        EXPECT_EQ(c.changed, item->UpdateLastValue());
        HRESULT* removeErrors = nullptr;
        OPCHANDLE handles[] = {handle};
        // RemoveItems hands back its per-item error array in COM task memory; it is freed here
        // whatever it holds.
        EXPECT_EQ(S_OK, m_group->RemoveItems(1, handles, &removeErrors));
        CoTaskMemFree(removeErrors);
    }
}

TEST_F(QELItem, OnlyTheDataChangeTakeClearsAPendingChange)
{
    CQELItem* item = ItemOf(AddItem(L"I4"));
    ASSERT_NE(nullptr, item);
    // The first update of a new item on leaf I4 reports a change.
    ASSERT_TRUE(item->UpdateLastValue());
    CVTQ vtq;
    HRESULT result = E_FAIL;
    // CopyLastValue reads the value without touching the pending flag.
    item->CopyLastValue(vtq, result);
    EXPECT_EQ(TreeValue, vtq.GetValue().lVal);
    EXPECT_TRUE(item->UpdateLastValue()) << "a cache read keeps the change pending";
    // TakeLastValue with false hands out the value only while a change is pending, and clears it.
    EXPECT_TRUE(item->TakeLastValue(false, vtq, result));
    // The leaf has not changed since the take, so no new change is found and a second take finds
    // nothing.
    EXPECT_FALSE(item->UpdateLastValue());
    EXPECT_FALSE(item->TakeLastValue(false, vtq, result));
    EXPECT_TRUE(item->TakeLastValue(true, vtq, result)) << "always hands out the last value";
    EXPECT_EQ(TreeValue, vtq.GetValue().lVal);
}

TEST_F(QELItem, BecomingEffectiveResetsTheLastValueAndFlagsIt)
{
    CQELItem* item = ItemOf(AddItem(L"I4", FALSE));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(NoUpdatePeriod, item->GetUpdatePeriod());
    CVTQ vtq;
    HRESULT result = S_OK;
    // An inactive item has no pending value to take.
    EXPECT_FALSE(item->TakeLastValue(false, vtq, result));
    // Activation makes the item effective: it gets an update period of 1000, which also becomes
    // the scan period of leaf m_i4, and its last value is reset to an empty VTQ flagged as
    // pending.
    item->SetActive(true);
    EXPECT_EQ(1000u, item->GetUpdatePeriod());
    EXPECT_EQ(1000u, m_component->m_i4->GetScanPeriod());
    ASSERT_TRUE(item->TakeLastValue(false, vtq, result));
    EXPECT_EQ(VT_EMPTY, vtq.GetValue().vt);
    EXPECT_EQ(0, vtq.GetQuality());
    // Deactivating only the group takes the period away from both the item and the leaf, although
    // the item itself stays active.
    m_group->SetActive(false);
    EXPECT_EQ(NoUpdatePeriod, item->GetUpdatePeriod()) << "an inactive group makes no item effective";
    EXPECT_EQ(NoUpdatePeriod, m_component->m_i4->GetScanPeriod());
}

TEST_F(QELItem, ItemDeadbandResults)
{
    CQELItem* analog = ItemOf(AddItem(L"Analog"));
    CQELItem* text = ItemOf(AddItem(L"Text"));
    ASSERT_NE(nullptr, analog);
    ASSERT_NE(nullptr, text);
    float value = 0;
    // The range check comes first: a text leaf with 101 gets E_INVALIDARG rather than
    // OPC_E_DEADBANDNOTSUPPORTED, and NaN is refused with the same code.
    EXPECT_EQ(E_INVALIDARG, text->SetDeadband(101.0f));
    EXPECT_EQ(E_INVALIDARG, analog->SetDeadband(std::nanf("")));
    EXPECT_EQ(OPC_E_DEADBANDNOTSUPPORTED, text->SetDeadband(50.0f));
    // Before any SetDeadband the analog item reports its deadband as not set.
    EXPECT_EQ(OPC_E_DEADBANDNOTSET, analog->GetDeadband(&value));
    EXPECT_EQ(S_OK, analog->SetDeadband(50.0f));
    EXPECT_EQ(S_OK, analog->GetDeadband(&value));
    EXPECT_EQ(50.0f, value);
    EXPECT_EQ(S_OK, analog->ClearDeadband());
    // A second ClearDeadband finds nothing to clear.
    EXPECT_EQ(OPC_E_DEADBANDNOTSET, analog->ClearDeadband());
}

TEST_F(QELItem, CachedStateOfAnInactiveItemIsOutOfService)
{
    CQELItem* item = ItemOf(AddItem(L"I4", FALSE));
    ASSERT_NE(nullptr, item);
    OPCITEMSTATE state{};
    HRESULT result = E_FAIL;
    // Even for an inactive item the cached state carries the leaf's value and the client handle
    // 100; only the quality marks it out of service.
    item->ReadCachedState(&state, result);
    EXPECT_EQ(S_OK, result);
    EXPECT_EQ(OutOfServiceQuality, state.wQuality);
    EXPECT_EQ(TreeValue, state.vDataValue.lVal) << "the leaf's value, flagged out of service";
    EXPECT_EQ(100u, state.hClient);
    // The returned variant belongs to the caller and is cleared here.
    VariantClear(&state.vDataValue);
}
}
