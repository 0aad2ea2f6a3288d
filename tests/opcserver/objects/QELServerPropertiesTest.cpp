// IOPCBrowse, IOPCItemProperties and IOPCItemIO of the server object: merged browse
// elements, pages and continuation points, item properties, and group-less reads and
// writes through the private group.
#include "tests/opcserver/objects/BrowseTestSupport.h"

#include "foundation/com/CoTaskStrings.h"
#include "opcserver/runtime/QELProperty.h"
#include "tests/foundation/threads/WorkerTestSupport.h"

#include <thread>

namespace
{
// One OPCBROWSEELEMENT turned into narrow strings and plain numbers, so a test can compare it with
// literals after the COM array has been freed.
struct CElement
{
    std::string name;
    std::string itemID;
    DWORD flags = 0;
    HRESULT propertiesResult = S_OK;
    DWORD propertyCount = 0;
};

// The outcome of one Browse call. hr stays E_FAIL until the call answers. token holds the
// continuation point that came back, or "<null>" if the server handed back a null pointer.
struct CPage
{
    HRESULT hr = E_FAIL;
    std::vector<CElement> elements;
    std::wstring token;
};

// The arrays one IOPCItemIO::Read hands back, freed before the next read and at the end.
class CItemIOReadResults
{
public:
    CItemIOReadResults() = default;
    ~CItemIOReadResults() { Release(); }
    CItemIOReadResults(const CItemIOReadResults&) = delete;
    CItemIOReadResults& operator=(const CItemIOReadResults&) = delete;

    // Frees whatever the previous read returned before making the call, so one object serves
    // several reads in a test; the count is kept for FreeVariantArray.
    HRESULT Read(IOPCItemIO* io, DWORD count, LPCWSTR* ids, DWORD* maxAges)
    {
        Release();
        m_count = count;
        return io->Read(count, ids, maxAges, &values, &qualities, &times, &errors);
    }
    // CoTaskMemFree accepts null, so only the variant array needs a check. Resetting every pointer
    // and the count makes a second call, and the destructor, free nothing twice.
    void Release()
    {
        if (values != nullptr)
            FreeVariantArray(m_count, values);
        CoTaskMemFree(qualities);
        CoTaskMemFree(times);
        CoTaskMemFree(errors);
        values = nullptr;
        qualities = nullptr;
        times = nullptr;
        errors = nullptr;
        m_count = 0;
    }

    // The outputs of the last Read. Each is null before the first read and after Release.
    VARIANT* values = nullptr;
    WORD* qualities = nullptr;
    FILETIME* times = nullptr;
    HRESULT* errors = nullptr;

private:
    // The number of variants in values, which FreeVariantArray needs to clear each one before the
    // array is freed.
    DWORD m_count = 0;
};

// Runs browse tests on BrowseFixture's server through its IOPCBrowse interface, which SetUp takes
// and TearDown drops.
class QELServerProperties : public BrowseFixture
{
protected:
    void SetUp() override
    {
        BrowseFixture::SetUp();
        m_browse = As<IOPCBrowse>(m_server, IID_IOPCBrowse);
    }
    void TearDown() override
    {
        // Released before BrowseFixture::TearDown, the reverse of the order SetUp used.
        m_browse.Release();
        BrowseFixture::TearDown();
    }

    // Calls IOPCBrowse::Browse with the given token copied into task memory, because the server
    // takes that string over and may replace it. Count starts at 77 and more at TRUE, so the
    // checks below show that the server wrote both. By default it browses everything with no page
    // limit, no name or vendor filter and no properties. Passing browse sends the call to another
    // server's interface.
    CPage Browse(LPCWSTR branch, DWORD filter = OPC_BROWSE_FILTER_ALL, DWORD page = 0, LPCWSTR token = L"",
                 LPCWSTR nameFilter = L"", BOOL all = FALSE, std::vector<DWORD> ids = {}, IOPCBrowse* browse = nullptr,
                 LPCWSTR vendor = L"")
    {
        CPage result;
        LPWSTR cp = nullptr;
        CoTaskAllocStringW(token, &cp, false);
        BOOL more = TRUE;
        DWORD count = 77;
        OPCBROWSEELEMENT* elements = nullptr;
        result.hr = (browse != nullptr ? browse : m_browse.Get())
                        ->Browse(const_cast<LPWSTR>(branch), &cp, page, static_cast<OPCBROWSEFILTER>(filter),
                                 const_cast<LPWSTR>(nameFilter), const_cast<LPWSTR>(vendor), all, FALSE,
                                 static_cast<DWORD>(ids.size()), ids.empty() ? nullptr : ids.data(), &more, &count,
                                 &elements);
        // Every browse in these tests expects pbMoreElements FALSE, even when a page ends with a
        // continuation point; only the token tells whether more is to come.
        EXPECT_FALSE(more);
        // A failed browse must leave the count at zero and the array null.
        if (FAILED(result.hr))
        {
            EXPECT_EQ(0u, count);
            EXPECT_EQ(nullptr, elements);
        }
        // The null check lets a call that handed back no array skip the loop, whatever count says.
        for (DWORD i = 0; i < count && elements != nullptr; ++i)
        {
            CElement element;
            element.name = static_cast<LPCSTR>(CString(elements[i].szName));
            element.itemID = static_cast<LPCSTR>(CString(elements[i].szItemID));
            element.flags = elements[i].dwFlagValue;
            element.propertiesResult = elements[i].ItemProperties.hrErrorID;
            element.propertyCount = elements[i].ItemProperties.dwNumProperties;
            result.elements.push_back(element);
        }
        // Freed with the count the server reported, after every element has been copied out.
        FreeOPCBROWSEELEMENTArray(count, elements);
        // "<null>" keeps a null continuation point apart from an empty one; tests expect L"" when
        // nothing more is to come.
        result.token = cp != nullptr ? cp : L"<null>";
        CoTaskMemFree(cp);
        return result;
    }
    static std::vector<std::string> Names(const CPage& page)
    {
        std::vector<std::string> names;
        for (const CElement& element : page.elements)
            names.push_back(element.name);
        return names;
    }
    using Names_t = std::vector<std::string>;

    CComPtr<IOPCBrowse> m_browse;
};

TEST_F(QELServerProperties, BrowseMergesSameNamedLeavesAndBranches)
{
    // Browse.Mixed holds a leaf and a branch that are both named X. They come back as one element
    // that is both an item and has children, between L1 and B2.
    const CPage all = Browse(L"Browse.Mixed");
    ASSERT_EQ(S_OK, all.hr);
    ASSERT_EQ((Names_t{"L1", "X", "B2"}), Names(all));
    EXPECT_EQ(OPC_BROWSE_ISITEM, all.elements[0].flags);
    EXPECT_EQ(OPC_BROWSE_ISITEM | OPC_BROWSE_HASCHILDREN, all.elements[1].flags);
    // An empty branch has neither flag set but still reports its full item ID.
    EXPECT_EQ(0u, all.elements[2].flags) << "an empty branch";
    EXPECT_EQ("Browse.Mixed.B2", all.elements[2].itemID);
    EXPECT_EQ(L"", all.token);
    EXPECT_EQ(0u, all.elements[0].propertyCount);

    // The branch filter keeps X because it has children, and the item filter keeps it because it
    // is an item, so X appears in both lists.
    const CPage branches = Browse(L"Browse.Mixed", OPC_BROWSE_FILTER_BRANCHES);
    ASSERT_EQ((Names_t{"X", "B2"}), Names(branches));
    EXPECT_EQ(OPC_BROWSE_ISITEM | OPC_BROWSE_HASCHILDREN, branches.elements[0].flags);
    EXPECT_EQ((Names_t{"L1", "X"}), Names(Browse(L"Browse.Mixed", OPC_BROWSE_FILTER_ITEMS)));
    // With name filter "X*" only X matches. The lower-case pattern finds nothing, so matching
    // respects case.
    EXPECT_EQ((Names_t{"X"}), Names(Browse(L"Browse.Mixed", OPC_BROWSE_FILTER_ALL, 0, L"", L"X*")));
    EXPECT_EQ((Names_t{}), Names(Browse(L"Browse.Mixed", OPC_BROWSE_FILTER_ALL, 0, L"", L"x*"))) << "case-sensitive";
    // A vendor filter string leaves the result unchanged.
    EXPECT_EQ((Names_t{"L1", "X", "B2"}),
              Names(Browse(L"Browse.Mixed", OPC_BROWSE_FILTER_ALL, 0, L"", L"", FALSE, {}, nullptr, L"Vendor")));

    // Hidden parts drop out; a leaf that is not addable has no item ID.
    EXPECT_EQ((Names_t{"Shown1"}), Names(Browse(L"Browse.Hidden")));
    // Searches the root for leaves named NotAddable. Exactly one is expected, and it has an empty
    // item ID.
    const CPage root = Browse(L"", OPC_BROWSE_FILTER_ITEMS, 0, L"", L"NotAddable");
    ASSERT_EQ(1u, root.elements.size());
    EXPECT_EQ("", root.elements[0].itemID);

    // An unknown branch, a malformed ID and a filter value of 0 each fail with their own code.
    EXPECT_EQ(OPC_E_UNKNOWNITEMID, Browse(L"Browse.Nothing").hr);
    EXPECT_EQ(OPC_E_INVALIDITEMID, Browse(L"[broken").hr);
    EXPECT_EQ(E_INVALIDARG, Browse(L"Browse", 0).hr);
}

TEST_F(QELServerProperties, PagesAndContinuationPoints)
{
    // A page size of 2 on a branch with exactly two elements fills the page without leaving a
    // token.
    const CPage two = Browse(L"Browse.Two", OPC_BROWSE_FILTER_ALL, 2);
    EXPECT_EQ((Names_t{"A1", "A2"}), Names(two));
    EXPECT_EQ(L"", two.token) << "nothing more to come";
    const CPage first = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 2);
    EXPECT_EQ((Names_t{"T1", "T2"}), Names(first));
    ASSERT_NE(L"", first.token);
    // The token from the first page resumes at T3, and this last page again ends with an empty
    // token.
    const CPage rest = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 2, first.token.c_str());
    EXPECT_EQ((Names_t{"T3"}), Names(rest));
    EXPECT_EQ(L"", rest.token);
    // Replaying a token that has been redeemed is refused, as is a string the server never issued.
    EXPECT_EQ(OPC_E_INVALIDCONTINUATIONPOINT, Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 2, first.token.c_str()).hr)
        << "used once";
    EXPECT_EQ(OPC_E_INVALIDCONTINUATIONPOINT, Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 2, L"forged").hr);
    const CPage again = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 2);
    // A token is bound to its branch: one issued for Browse.Three is refused on Browse.Two.
    EXPECT_EQ(OPC_E_INVALIDCONTINUATIONPOINT, Browse(L"Browse.Two", OPC_BROWSE_FILTER_ALL, 2, again.token.c_str()).hr)
        << "another branch";
    CComPtr<IOPCServer> other = NewServer();
    CComPtr<IOPCBrowse> otherBrowse = As<IOPCBrowse>(other, IID_IOPCBrowse);
    // A token issued by this server is refused by a second server's IOPCBrowse.
    const CPage mine = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ITEMS, 1);
    EXPECT_EQ(OPC_E_INVALIDCONTINUATIONPOINT,
              Browse(L"Browse.Three", OPC_BROWSE_FILTER_ITEMS, 1, mine.token.c_str(), L"", FALSE, {}, otherBrowse).hr)
        << "another server's";
    const CPage leaves = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ITEMS, 1);
    // A token made under the item filter and redeemed under the branch filter gives E_INVALIDARG
    // rather than an invalid continuation point.
    EXPECT_EQ(E_INVALIDARG, Browse(L"Browse.Three", OPC_BROWSE_FILTER_BRANCHES, 1, leaves.token.c_str()).hr);

    // The page never grows beyond what the branch holds, whatever the client asks.
    const CPage unbounded = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 0xFFFFFFFF);
    EXPECT_EQ(S_OK, unbounded.hr);
    EXPECT_EQ((Names_t{"T1", "T2", "T3"}), Names(unbounded));

    // Abandoned browses leave at most a thousand entries.
    CComObject<CQELServer>* raw = static_cast<CComObject<CQELServer>*>(static_cast<IOPCServer*>(m_server.Get()));
    // Each browse returns one of three elements and leaves an unredeemed token. 1005 of them
    // exceed the store, which stays at its capacity.
    for (int i = 0; i < 1005; ++i)
        Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 1);
    EXPECT_EQ(CQELContinuationPoints::Capacity, raw->GetContinuationPointCount());
}

TEST_F(QELServerProperties, BrowseAndGetPropertiesReportPropertiesPerLeaf)
{
    // Asking for all properties reports 13 for the analog leaf and 11 for the text leaf.
    const CPage all = Browse(L"", OPC_BROWSE_FILTER_ITEMS, 0, L"", L"Analog", TRUE);
    ASSERT_EQ(1u, all.elements.size());
    EXPECT_EQ(13u, all.elements[0].propertyCount) << "an analog leaf";
    EXPECT_EQ(11u, Browse(L"", OPC_BROWSE_FILTER_ITEMS, 0, L"", L"Text", TRUE).elements[0].propertyCount);
    // Property 9999 does not exist. The leaf still reports two properties, the failed one
    // included, and both the element and the call answer S_FALSE.
    const CPage asked = Browse(L"", OPC_BROWSE_FILTER_ITEMS, 0, L"", L"I4", FALSE, {1, 9999});
    EXPECT_EQ(S_FALSE, asked.hr);
    EXPECT_EQ(2u, asked.elements[0].propertyCount);
    EXPECT_EQ(S_FALSE, asked.elements[0].propertiesResult);

    // Three IDs: a known leaf, an unknown one and a malformed one, each with its own per-item
    // code.
    LPWSTR ids[] = {const_cast<LPWSTR>(L"I4"), const_cast<LPWSTR>(L"Nothing"), const_cast<LPWSTR>(L"[bad")};
    DWORD wanted[] = {1, 9999};
    OPCITEMPROPERTIES* properties = nullptr;
    ASSERT_EQ(S_FALSE, m_browse->GetProperties(3, ids, TRUE, 2, wanted, &properties));
    EXPECT_EQ(S_FALSE, properties[0].hrErrorID);
    ASSERT_EQ(2u, properties[0].dwNumProperties);
    // The first requested property succeeds with type VT_I2 in both its declared type and its
    // value, and has no item ID of its own. The second is an invalid property ID.
    EXPECT_EQ(S_OK, properties[0].pItemProperties[0].hrErrorID);
    EXPECT_EQ(VT_I2, properties[0].pItemProperties[0].vtDataType);
    EXPECT_EQ(VT_I2, V_VT(&properties[0].pItemProperties[0].vValue));
    EXPECT_EQ(L"", std::wstring(properties[0].pItemProperties[0].szItemID));
    EXPECT_EQ(OPC_E_INVALID_PID, properties[0].pItemProperties[1].hrErrorID);
    EXPECT_EQ(OPC_E_UNKNOWNITEMID, properties[1].hrErrorID);
    EXPECT_EQ(OPC_E_INVALIDITEMID, properties[2].hrErrorID);
    FreeOPCITEMPROPERTIESArray(3, properties);
    // A zero item count, a property count of 2 with a null ID array, and a null output pointer are
    // each refused.
    EXPECT_EQ(E_INVALIDARG, m_browse->GetProperties(0, ids, TRUE, 0, nullptr, &properties));
    EXPECT_EQ(E_INVALIDARG, m_browse->GetProperties(1, ids, TRUE, 2, nullptr, &properties));
    EXPECT_EQ(E_INVALIDARG, m_browse->GetProperties(1, ids, TRUE, 0, nullptr, nullptr));
}

TEST_F(QELServerProperties, ItemPropertiesOfTheDataAccessTwoInterface)
{
    CComPtr<IOPCItemProperties> items = As<IOPCItemProperties>(m_server, IID_IOPCItemProperties);
    DWORD count = 5;
    // The outputs start as non-null dummies, so the checks after a failed query show that the
    // server cleared them.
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
        // Each property ID returned must be registered with the component, with the same
        // description and data type.
        ASSERT_TRUE(m_component->LookupProperty(ids[i], property));
        EXPECT_EQ(property->GetDescription(), CString(descriptions[i]));
        EXPECT_EQ(property->GetDataType(), types[i]);
        // Property 2 must be among those listed, with VT_EMPTY as its type.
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
    // The quality written here is 0x40. The reads below expect it back as a VT_I2 property value,
    // with 4711 as the value and a VT_DATE timestamp.
    vqt.wQuality = 0x40;
    HRESULT* writeErrors = nullptr;
    ASSERT_EQ(S_OK, io->WriteVQT(1, target, &vqt, &writeErrors));
    CoTaskMemFree(writeErrors);
    DWORD valueIDs[] = {2, 3, 4, 9999};
    VARIANT* values = nullptr;
    HRESULT* errors = nullptr;
    // Any invalid ID (9999) makes the whole call S_FALSE, and that slot's value stays VT_EMPTY.
    ASSERT_EQ(S_FALSE, items->GetItemProperties(const_cast<LPWSTR>(L"I4"), 4, valueIDs, &values, &errors));
    EXPECT_EQ(4711, V_I4(&values[0]));
    EXPECT_EQ(0x40, V_I2(&values[1]));
    EXPECT_EQ(VT_DATE, V_VT(&values[2]));
    EXPECT_EQ(OPC_E_INVALID_PID, errors[3]);
    EXPECT_EQ(VT_EMPTY, V_VT(&values[3]));
    FreeVariantArray(4, values);
    CoTaskMemFree(errors);

    LPWSTR* newIDs = nullptr;
    // Each of these properties fails to resolve to an item ID, yet every slot holds an empty
    // string that the caller must free.
    ASSERT_EQ(S_FALSE, items->LookupItemIDs(const_cast<LPWSTR>(L"I4"), 4, valueIDs, &newIDs, &errors));
    for (DWORD i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(FAILED(errors[i]));
        ASSERT_NE(nullptr, newIDs[i]);
        EXPECT_EQ(L"", std::wstring(newIDs[i]));
        CoTaskMemFree(newIDs[i]);
    }
    CoTaskMemFree(newIDs);
    CoTaskMemFree(errors);
    // A zero property count, a null item ID and a null count pointer are each rejected.
    EXPECT_EQ(E_INVALIDARG, items->GetItemProperties(const_cast<LPWSTR>(L"I4"), 0, valueIDs, &values, &errors));
    EXPECT_EQ(E_INVALIDARG, items->LookupItemIDs(nullptr, 1, valueIDs, &newIDs, &errors));
    EXPECT_EQ(E_INVALIDARG, items->QueryAvailableProperties(const_cast<LPWSTR>(L"I4"), nullptr, &ids, &descriptions, &types));
}

TEST_F(QELServerProperties, ItemIOReadsTheDeviceAndLeavesThePrivateGroupEmpty)
{
    CComPtr<IOPCItemIO> io = As<IOPCItemIO>(m_server, IID_IOPCItemIO);
    CComObject<CQELServer>* raw = static_cast<CComObject<CQELServer>*>(static_cast<IOPCServer*>(m_server.Get()));
    // A readable leaf, an unknown ID, a malformed ID, a leaf that is not addable and a write-only
    // leaf, each giving its own per-item error.
    LPCWSTR ids[] = {L"Counter", L"Nothing", L"[bad", L"NotAddable", L"WriteOnly"};
    // A max age of 0 forces a read from the device.
    DWORD ages[] = {0, 0, 0, 0, 0};
    CItemIOReadResults read;
    ASSERT_EQ(S_FALSE, read.Read(io, 5, ids, ages));
    EXPECT_EQ(S_OK, read.errors[0]);
    const LONG firstCount = V_I4(&read.values[0]);
    EXPECT_EQ(OPC_E_UNKNOWNITEMID, read.errors[1]);
    EXPECT_EQ(OPC_E_INVALIDITEMID, read.errors[2]);
    EXPECT_EQ(static_cast<HRESULT>(0xC0048004), read.errors[3]);
    EXPECT_EQ(OPC_E_BADRIGHTS, read.errors[4]);
    // Even with the largest max age the counter goes up, so the read still reached the device and
    // was not served from a cache.
    DWORD forever[] = {0xFFFFFFFF};
    ASSERT_EQ(S_OK, read.Read(io, 1, ids, forever));
    EXPECT_GT(V_I4(&read.values[0]), firstCount) << "still a device read";
    // The results are freed before the checks, which expect the private group emptied and the leaf
    // no longer in use once the read is done.
    read.Release();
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
    // The first two targets are written together: the I4 write succeeds and the read-only leaf is
    // refused. The BSTR is then written on its own and is refused as a bad type.
    ASSERT_EQ(S_FALSE, io->WriteVQT(2, targets, vqts, &writeErrors));
    EXPECT_EQ(S_OK, writeErrors[0]);
    EXPECT_EQ(OPC_E_BADRIGHTS, writeErrors[1]);
    CoTaskMemFree(writeErrors);
    ASSERT_EQ(S_FALSE, io->WriteVQT(1, targets + 2, vqts + 2, &writeErrors));
    EXPECT_EQ(OPC_E_BADTYPE, writeErrors[0]);
    CoTaskMemFree(writeErrors);
    // Frees the BSTR the test allocated; WriteVQT does not take it over.
    VariantClear(&vqts[2].vDataValue);
    LPCWSTR i4[] = {L"I4"};
    // Reading back shows the 99 that was accepted; the read-only leaf and the refused BSTR left it
    // untouched.
    ASSERT_EQ(S_OK, read.Read(io, 1, i4, ages));
    EXPECT_EQ(99, V_I4(&read.values[0]));
    read.Release();
    EXPECT_EQ(0, raw->GetPrivateGroup()->GetItemCount());
    EXPECT_FALSE(m_component->m_i4->IsInUse());
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(S_OK, m_server->GetStatus(&status));
    // Group-less reads and writes leave no visible group behind.
    EXPECT_EQ(0u, status->dwGroupCount);
    FreeOPCSERVERSTATUS(status);
    // A zero count, null max ages, and null VQTs for a write are each rejected with E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, read.Read(io, 0, ids, ages));
    EXPECT_EQ(E_INVALIDARG, read.Read(io, 1, ids, nullptr));
    EXPECT_EQ(E_INVALIDARG, io->WriteVQT(1, targets, nullptr, &writeErrors));
}

TEST_F(QELServerProperties, ASlowDeviceReadEndsWithTheTransactionTimeout)
{
    CComObject<CQELServer>* raw = static_cast<CComObject<CQELServer>*>(static_cast<IOPCServer*>(m_server.Get()));
    // With a 200 ms timeout, the device read of the blocking Slow leaf ends with a per-item error
    // and the call answers S_FALSE.
    raw->GetPrivateGroup()->SetSyncTransactionTimeout(200);
    CComPtr<IOPCItemIO> io = As<IOPCItemIO>(m_server, IID_IOPCItemIO);
    LPCWSTR ids[] = {L"Slow"};
    DWORD ages[] = {0};
    CItemIOReadResults read;
    ASSERT_EQ(S_FALSE, read.Read(io, 1, ids, ages));
    EXPECT_EQ(static_cast<HRESULT>(0xC0048001), read.errors[0]);
    // Opening the slow leaf lets its device read end before the fixture tears down.
    m_component->m_slow->Open();
}

TEST_F(QELServerProperties, ItemIOAddsItsItemsInactive)
{
    CComPtr<IOPCItemIO> io = As<IOPCItemIO>(m_server, IID_IOPCItemIO);
    LPCWSTR ids[] = {L"Slow"};
    DWORD ages[] = {0};
    CItemIOReadResults read;
    HRESULT hr = E_UNEXPECTED;
    // The read runs on its own thread, because the Slow leaf blocks its device read until it is
    // opened.
    std::thread reader([&] { hr = read.Read(io, 1, ids, ages); });
    // The transaction exists once the items are added; the device read then waits.
    CTransactionHandleMap& transactions = GetTransactionHandleMap();
    // Polls under the map's lock, which the server also takes when it adds and removes
    // transactions.
    const bool started = WaitUntil([&] {
        CSynCriticalSectionLock lock(&transactions.GetLock());
        return transactions.GetCount() != 0;
    });
    std::vector<bool> active;
    {
        // Collects the active flag of every item on the Slow leaf, under the item map's lock,
        // while the read is still blocked.
        CItemHandleMap& items = GetItemHandleMap();
        CSynCriticalSectionLock lock(&items.GetLock());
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
    // Open, then join, before any ASSERT: a failing ASSERT returns from the test, and destroying a
    // joinable std::thread would end the process.
    m_component->m_slow->Open();
    reader.join();
    ASSERT_TRUE(started);
    // Exactly one item was found on the leaf, and it was inactive.
    EXPECT_EQ(std::vector<bool>{false}, active);
    EXPECT_EQ(S_OK, hr);
}
}
