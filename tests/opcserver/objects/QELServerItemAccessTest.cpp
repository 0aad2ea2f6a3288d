// IOPCItemProperties and IOPCItemIO of the server object: item properties, and
// group-less reads and writes through the private group.
#include "tests/opcserver/objects/BrowseTestSupport.h"

#include "opcserver/runtime/QELProperty.h"
#include "tests/foundation/threads/WorkerTestSupport.h"

#include <thread>

namespace
{
// The arrays one IOPCItemIO::Read hands back, freed before the next read and at the end.
class CItemIOReadResults
{
public:
    // The object owns COM-allocated arrays, so copying is removed; two copies would free the same
    // arrays twice.
    CItemIOReadResults() = default;
    ~CItemIOReadResults() { Release(); }
    CItemIOReadResults(const CItemIOReadResults&) = delete;
    CItemIOReadResults& operator=(const CItemIOReadResults&) = delete;

    // Earlier results are freed first, and the count is kept because FreeVariantArray needs to
    // know how many variants to clear.
    HRESULT Read(IOPCItemIO* io, DWORD count, LPCWSTR* ids, DWORD* maxAges)
    {
        Release();
        m_count = count;
        return io->Read(count, ids, maxAges, &values, &qualities, &times, &errors);
    }
    void Release()
    {
        if (values != nullptr)
            FreeVariantArray(m_count, values);
        // These arrays are freed with CoTaskMemFree, which accepts null, so they need no check,
        // unlike the variant array.
        CoTaskMemFree(qualities);
        CoTaskMemFree(times);
        CoTaskMemFree(errors);
        // Resetting the pointers and count means a second Release, or the destructor after an
        // explicit Release, frees nothing twice.
        values = nullptr;
        qualities = nullptr;
        times = nullptr;
        errors = nullptr;
        m_count = 0;
    }

    VARIANT* values = nullptr;
    WORD* qualities = nullptr;
    FILETIME* times = nullptr;
    HRESULT* errors = nullptr;

private:
    DWORD m_count = 0;
};

class QELServerItemAccess : public BrowseFixture
{
};

TEST_F(QELServerItemAccess, ItemPropertiesOfTheDataAccessTwoInterface)
{
    CComPtr<IOPCItemProperties> items = As<IOPCItemProperties>(m_server, IID_IOPCItemProperties);
    // The outputs start as non-null junk, so the failing call below is seen to reset them to zero
    // and null.
    DWORD count = 5;
    DWORD* ids = reinterpret_cast<DWORD*>(1);
    LPWSTR* descriptions = reinterpret_cast<LPWSTR*>(1);
    VARTYPE* types = reinterpret_cast<VARTYPE*>(1);
    EXPECT_EQ(OPC_E_UNKNOWNITEMID,
              items->QueryAvailableProperties(const_cast<LPWSTR>(L"Nothing"), &count, &ids, &descriptions, &types));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, ids);
    EXPECT_EQ(nullptr, descriptions);
    EXPECT_EQ(nullptr, types);
    ASSERT_EQ(S_OK, items->QueryAvailableProperties(const_cast<LPWSTR>(L"I4"), &count, &ids, &descriptions, &types));
    bool sawValue = false;
    for (DWORD i = 0; i < count; ++i)
    {
        CQELProperty* property = nullptr;
        // Each returned ID must name a property the component knows, and its description and type
        // must match that property.
        ASSERT_TRUE(m_component->LookupProperty(ids[i], property));
        EXPECT_EQ(property->GetDescription(), CString(descriptions[i]));
        EXPECT_EQ(property->GetDataType(), types[i]);
        if (ids[i] == 2)
        {
            sawValue = true;
            EXPECT_EQ(VT_EMPTY, types[i]);
        }
        CoTaskMemFree(descriptions[i]);
    }
    EXPECT_TRUE(sawValue);
    CoTaskMemFree(ids);
    CoTaskMemFree(descriptions);
    CoTaskMemFree(types);

    // Value, quality and timestamp follow a write.
    CComPtr<IOPCItemIO> io = As<IOPCItemIO>(m_server, IID_IOPCItemIO);
    LPCWSTR target[] = {L"I4"};
    OPCITEMVQT vqt{};
    V_VT(&vqt.vDataValue) = VT_I4;
    V_I4(&vqt.vDataValue) = 4711;
    vqt.bQualitySpecified = TRUE;
    vqt.wQuality = 0x40;
    HRESULT* writeErrors = nullptr;
    ASSERT_EQ(S_OK, io->WriteVQT(1, target, &vqt, &writeErrors));
    CoTaskMemFree(writeErrors);
    // The results are read as value, quality and timestamp; 9999 is not a property, which makes
    // the call return S_FALSE.
    DWORD valueIDs[] = {2, 3, 4, 9999};
    VARIANT* values = nullptr;
    HRESULT* errors = nullptr;
    ASSERT_EQ(S_FALSE, items->GetItemProperties(const_cast<LPWSTR>(L"I4"), 4, valueIDs, &values, &errors));
    EXPECT_EQ(4711, V_I4(&values[0]));
    // The quality property comes back as the 0x40 that the write specified.
    EXPECT_EQ(0x40, V_I2(&values[1]));
    EXPECT_EQ(VT_DATE, V_VT(&values[2]));
    EXPECT_EQ(OPC_E_INVALID_PID, errors[3]);
    EXPECT_EQ(VT_EMPTY, V_VT(&values[3]));
    FreeVariantArray(4, values);
    CoTaskMemFree(errors);

    LPWSTR* newIDs = nullptr;
    ASSERT_EQ(S_FALSE, items->LookupItemIDs(const_cast<LPWSTR>(L"I4"), 4, valueIDs, &newIDs, &errors));
    // Each of the four IDs fails, yet each slot still holds an allocated empty string that must be
    // freed.
    for (DWORD i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(FAILED(errors[i]));
        ASSERT_NE(nullptr, newIDs[i]);
        EXPECT_EQ(L"", std::wstring(newIDs[i]));
        CoTaskMemFree(newIDs[i]);
    }
    CoTaskMemFree(newIDs);
    CoTaskMemFree(errors);
    // A zero count, a null item ID and a null count pointer are each refused with E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, items->GetItemProperties(const_cast<LPWSTR>(L"I4"), 0, valueIDs, &values, &errors));
    EXPECT_EQ(E_INVALIDARG, items->LookupItemIDs(nullptr, 1, valueIDs, &newIDs, &errors));
    EXPECT_EQ(E_INVALIDARG, items->QueryAvailableProperties(const_cast<LPWSTR>(L"I4"), nullptr, &ids, &descriptions, &types));
}

TEST_F(QELServerItemAccess, ItemIOReadsTheDeviceAndLeavesThePrivateGroupEmpty)
{
    CComPtr<IOPCItemIO> io = As<IOPCItemIO>(m_server, IID_IOPCItemIO);
    // The cast goes through IOPCServer to reach the CComObject, whose private group the test
    // inspects.
    CComObject<CQELServer>* raw = static_cast<CComObject<CQELServer>*>(static_cast<IOPCServer*>(m_server.Get()));
    LPCWSTR ids[] = {L"Counter", L"Nothing", L"[bad", L"NotAddable", L"WriteOnly"};
    DWORD ages[] = {0, 0, 0, 0, 0};
    CItemIOReadResults read;
    // S_FALSE because four of the five IDs fail; only Counter reads.
    ASSERT_EQ(S_FALSE, read.Read(io, 5, ids, ages));
    EXPECT_EQ(S_OK, read.errors[0]);
    const LONG firstCount = V_I4(&read.values[0]);
    EXPECT_EQ(OPC_E_UNKNOWNITEMID, read.errors[1]);
    EXPECT_EQ(OPC_E_INVALIDITEMID, read.errors[2]);
    EXPECT_EQ(static_cast<HRESULT>(0xC0048004), read.errors[3]);
    EXPECT_EQ(OPC_E_BADRIGHTS, read.errors[4]);
    // A maximum age of 0xFFFFFFFF still reads the device, shown by the counter having moved past
    // its first value.
    DWORD forever[] = {0xFFFFFFFF};
    ASSERT_EQ(S_OK, read.Read(io, 1, ids, forever));
    EXPECT_GT(V_I4(&read.values[0]), firstCount) << "still a device read";
    read.Release();
    // The items added for the read are gone from the private group afterwards, and the counter
    // leaf is no longer in use.
    EXPECT_EQ(0, raw->GetPrivateGroup()->GetItemCount());
    EXPECT_FALSE(m_component->m_counter->IsInUse());

    // Writes: the value comes back; read-only and bad types are refused.
    LPCWSTR targets[] = {L"I4", L"ReadOnly", L"I4"};
    OPCITEMVQT vqts[3] = {};
    V_VT(&vqts[0].vDataValue) = VT_I4;
    V_I4(&vqts[0].vDataValue) = 99;
    V_VT(&vqts[1].vDataValue) = VT_I4;
    V_I4(&vqts[1].vDataValue) = 5;
    V_VT(&vqts[2].vDataValue) = VT_BSTR;
    V_BSTR(&vqts[2].vDataValue) = SysAllocString(L"abc");
    HRESULT* writeErrors = nullptr;
    // Only the first two entries are written here; the BSTR entry is written on its own below.
    ASSERT_EQ(S_FALSE, io->WriteVQT(2, targets, vqts, &writeErrors));
    EXPECT_EQ(S_OK, writeErrors[0]);
    EXPECT_EQ(OPC_E_BADRIGHTS, writeErrors[1]);
    CoTaskMemFree(writeErrors);
    // A BSTR of "abc" written to the I4 item is refused as a bad type.
    ASSERT_EQ(S_FALSE, io->WriteVQT(1, targets + 2, vqts + 2, &writeErrors));
    EXPECT_EQ(OPC_E_BADTYPE, writeErrors[0]);
    CoTaskMemFree(writeErrors);
    // Frees the BSTR allocated above; the write does not clear the caller's variants.
    VariantClear(&vqts[2].vDataValue);
    LPCWSTR i4[] = {L"I4"};
    ASSERT_EQ(S_OK, read.Read(io, 1, i4, ages));
    EXPECT_EQ(99, V_I4(&read.values[0]));
    read.Release();
    EXPECT_EQ(0, raw->GetPrivateGroup()->GetItemCount());
    EXPECT_FALSE(m_component->m_i4->IsInUse());
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(S_OK, m_server->GetStatus(&status));
    // The private group is not counted among the server's groups.
    EXPECT_EQ(0u, status->dwGroupCount);
    FreeOPCSERVERSTATUS(status);
    EXPECT_EQ(E_INVALIDARG, read.Read(io, 0, ids, ages));
    EXPECT_EQ(E_INVALIDARG, read.Read(io, 1, ids, nullptr));
    EXPECT_EQ(E_INVALIDARG, io->WriteVQT(1, targets, nullptr, &writeErrors));
}

TEST_F(QELServerItemAccess, ASlowDeviceReadEndsWithTheTransactionTimeout)
{
    CComObject<CQELServer>* raw = static_cast<CComObject<CQELServer>*>(static_cast<IOPCServer*>(m_server.Get()));
    // A 200 ms timeout ends the read of the slow leaf early instead of waiting for it to open.
    raw->GetPrivateGroup()->SetSyncTransactionTimeout(200);
    CComPtr<IOPCItemIO> io = As<IOPCItemIO>(m_server, IID_IOPCItemIO);
    LPCWSTR ids[] = {L"Slow"};
    DWORD ages[] = {0};
    CItemIOReadResults read;
    ASSERT_EQ(S_FALSE, read.Read(io, 1, ids, ages));
    EXPECT_EQ(static_cast<HRESULT>(0xC0048001), read.errors[0]);
    // Opening the leaf lets the device read left behind by the timeout finish.
    m_component->m_slow->Open();
}

TEST_F(QELServerItemAccess, ItemIOAddsItsItemsInactive)
{
    CComPtr<IOPCItemIO> io = As<IOPCItemIO>(m_server, IID_IOPCItemIO);
    LPCWSTR ids[] = {L"Slow"};
    DWORD ages[] = {0};
    CItemIOReadResults read;
    HRESULT hr = E_UNEXPECTED;
    // The read blocks on the slow leaf, so it runs on its own thread while the test inspects the
    // items.
    std::thread reader([&] { hr = read.Read(io, 1, ids, ages); });
    // The transaction exists once the items are added; the device read then waits.
    CTransactionHandleMap& transactions = GetTransactionHandleMap();
    // Polls under the map's lock until the read's transaction appears, which happens only after
    // its items are added.
    const bool started = WaitUntil([&] {
        CSynCriticalSectionLock lock(&transactions.GetLock());
        return transactions.GetCount() != 0;
    });
    std::vector<bool> active;
    {
        CItemHandleMap& items = GetItemHandleMap();
        CSynCriticalSectionLock lock(&items.GetLock());
        // Walks the item map under its lock and records the active flag of each item on the slow
        // leaf.
        for (POSITION position = items.GetStartPosition(); position != nullptr;)
        {
            DWORD handle = 0;
            CAbstractItem* item = nullptr;
            items.GetNextAssoc(position, handle, item);
            auto* qelItem = dynamic_cast<CQELItem*>(item);
            if (qelItem != nullptr && qelItem->GetLeaf() == m_component->m_slow)
                active.push_back(qelItem->IsActive());
        }
    }
    // The leaf is opened before join, or the blocked read would never end and join would never
    // return.
    m_component->m_slow->Open();
    reader.join();
    // The check comes after join, because an ASSERT returning with the thread still joinable would
    // call std::terminate.
    ASSERT_TRUE(started);
    // Exactly one item was added for the slow leaf, and it was inactive.
    EXPECT_EQ(std::vector<bool>{false}, active);
    EXPECT_EQ(S_OK, hr);
}
}
