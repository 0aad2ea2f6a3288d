// IOPCBrowseServerAddressSpace of the server object and its enumerators: the browse
// position, listings with their filters and orders, item IDs, access paths, the flat
// organisation, and enumerators that outlive their tree. IOPCBrowse: merged browse
// elements, pages and continuation points, and properties per leaf.
#include "tests/opcserver/objects/BrowseTestSupport.h"

#include "foundation/com/CoTaskStrings.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace
{
using Texts = std::vector<std::string>;

class QELServerBrowse : public BrowseFixture
{
protected:
    // GetItemID with an empty name yields the ID of the current browse position; "<null>" stands
    // for no string returned.
    std::string CurrentItemID(IOPCBrowseServerAddressSpace* space)
    {
        LPWSTR id = nullptr;
        EXPECT_EQ(S_OK, space->GetItemID(const_cast<LPWSTR>(L""), &id));
        std::string text = id != nullptr ? static_cast<LPCSTR>(CString(id)) : "<null>";
        CoTaskMemFree(id);
        return text;
    }
    // Returns the enumerator's strings in its order, or an empty list when no enumerator came
    // back; the HRESULT goes to result when asked, since S_OK and S_FALSE both come with an
    // enumerator.
    Texts List(IOPCBrowseServerAddressSpace* space, OPCBROWSETYPE type, LPCWSTR filter = L"",
               VARTYPE dataType = VT_EMPTY, DWORD rights = 0, HRESULT* result = nullptr)
    {
        CComPtr<IEnumString> enumerator;
        const HRESULT hr = space->BrowseOPCItemIDs(type, filter, dataType, rights, &enumerator);
        if (result != nullptr)
            *result = hr;
        return enumerator ? Drain(enumerator) : Texts{};
    }
    // Sorts a copy, for listings whose order the test does not fix.
    static Texts Sorted(Texts texts)
    {
        std::sort(texts.begin(), texts.end());
        return texts;
    }
};

TEST_F(QELServerBrowse, BrowsePositionMovesAndStaysOnEveryFailure)
{
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    // At the root there is nothing above, so UP fails with E_FAIL; the other refusals return
    // E_INVALIDARG, and none of them moves the position, as the check after them shows.
    EXPECT_EQ(E_FAIL, space->ChangeBrowsePosition(OPC_BROWSE_UP, L""));
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"NoSuchBranch"));
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"I4")) << "a leaf";
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"I4"));
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"[broken"));
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_TO, nullptr));
    // 4 lies outside the OPCBROWSEDIRECTION values UP, DOWN and TO.
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(static_cast<OPCBROWSEDIRECTION>(4), L""));
    EXPECT_EQ("", CurrentItemID(space));

    // Twenty steps down the chain; the twenty-first is refused although D21 exists.
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Browse"));
    // Browse is the first DOWN step, and D1 to D19 bring the count to twenty.
    for (int depth = 1; depth < 20; ++depth)
        ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, (L"D" + std::to_wstring(depth)).c_str()));
    const std::string deep = CurrentItemID(space);
    // The refusal is E_FAIL and leaves the position at the deep ID read before.
    EXPECT_EQ(E_FAIL, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"D20"));
    EXPECT_EQ(deep, CurrentItemID(space));
    EXPECT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_UP, L""));
    // TO with an empty name returns to the root from any depth.
    EXPECT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L""));
    EXPECT_EQ("", CurrentItemID(space));

    // TO may go deeper than DOWN, and UP walks back the chain it set.
    std::wstring chain = L"Browse";
    // The whole chain Browse.D1 down to D{ChainDepth} is reached by TO in a single call, past the
    // DOWN limit.
    for (int depth = 1; depth <= ChainDepth; ++depth)
        chain += L".D" + std::to_wstring(depth);
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, chain.c_str()));
    EXPECT_EQ(static_cast<LPCSTR>(CString(chain.c_str())), CurrentItemID(space));
    // The bottom of the chain holds the leaf Deep; one level up, the only branch is D22, the
    // chain's last level.
    EXPECT_EQ(Texts{"Deep"}, List(space, OPC_LEAF));
    EXPECT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_UP, L""));
    EXPECT_EQ(Texts{"D22"}, List(space, OPC_BRANCH));
    // The failed TO leaves the position one level above the bottom, as the repeated listing shows.
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Nothing"));
    EXPECT_EQ(Texts{"D22"}, List(space, OPC_BRANCH));
}

TEST_F(QELServerBrowse, ListingsFiltersAndFlatOrder)
{
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Mixed"));
    // Branch listings ignore the name filter, so B2 appears for X*; the expected order, X before
    // B2, is not alphabetical.
    EXPECT_EQ((Texts{"X", "B2"}), List(space, OPC_BRANCH, L"X*")) << "no name filter for branches";
    EXPECT_EQ((Texts{"X"}), List(space, OPC_LEAF, L"X*"));
    // Leaf listings do apply the filter: X* keeps X alone, * keeps both leaves.
    EXPECT_EQ((Texts{"L1", "X"}), List(space, OPC_LEAF, L"*"));
    HRESULT hr = S_OK;
    // Browse type 0 is refused with E_INVALIDARG in the hierarchical organisation.
    List(space, static_cast<OPCBROWSETYPE>(0), L"", VT_EMPTY, 0, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);

    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Tree"));
    // The flat listing under Tree gives full item IDs of the whole subtree, each branch's own
    // leaves before those of its sub-branches: a, then B.b, B.C.c, then D.d.
    EXPECT_EQ((Texts{"Browse.Tree.a", "Browse.Tree.B.b", "Browse.Tree.B.C.c", "Browse.Tree.D.d"}),
              List(space, OPC_FLAT));

    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Hidden"));
    EXPECT_EQ((Texts{"Shown1"}), List(space, OPC_LEAF));
    EXPECT_EQ((Texts{"Browse.Hidden.Shown1"}), List(space, OPC_FLAT)) << "a hidden branch hides its subtree";
    // The only branch under Hidden is hidden, so the branch listing is empty.
    EXPECT_EQ((Texts{}), List(space, OPC_BRANCH));

    // The empty branch: S_FALSE and an enumerator that works.
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Empty"));
    CComPtr<IEnumString> empty;
    ASSERT_EQ(S_FALSE, space->BrowseOPCItemIDs(OPC_LEAF, L"", VT_EMPTY, 0, &empty));
    ASSERT_TRUE(empty);
    LPOLESTR text = nullptr;
    // fetched starts at 7 so that the 0 checked below shows Next writes it at the end of the list.
    ULONG fetched = 7;
    EXPECT_EQ(S_FALSE, empty->Next(1, &text, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, empty->Reset());

    // Flat from the root: "*1" at any depth and in any case, the leaf filters.
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L""));
    // From the root, the flat filter is matched against the whole item ID and without regard to
    // case: *mixed.l* matches Browse.Mixed.L1.
    EXPECT_EQ((Texts{"Browse.Hidden.Shown1", "Browse.Mixed.L1", "Browse.Three.T1", "Browse.Two.A1"}),
              Sorted(List(space, OPC_FLAT, L"*1")));
    EXPECT_EQ((Texts{"Browse.Mixed.L1"}), List(space, OPC_FLAT, L"*mixed.l*"));
    // A data type filter of VT_R8 keeps only the leaf Analog.
    EXPECT_EQ((Texts{"Analog"}), List(space, OPC_FLAT, L"", VT_R8));
    const Texts all = List(space, OPC_FLAT);
    // A rights filter keeps a leaf only when it has every asked right: ReadOnly drops out of the
    // readable-and-writeable listing, WriteOnly out of the readable one.
    const Texts writable = List(space, OPC_FLAT, L"", VT_EMPTY, OPC_READABLE | OPC_WRITEABLE);
    const Texts readable = List(space, OPC_FLAT, L"", VT_EMPTY, OPC_READABLE);
    EXPECT_EQ(0, std::count(writable.begin(), writable.end(), "ReadOnly"));
    EXPECT_EQ(1, std::count(readable.begin(), readable.end(), "I4")) << "rights 1 keeps a leaf with rights 3";
    EXPECT_EQ(0, std::count(readable.begin(), readable.end(), "WriteOnly"));
    // Hidden leaves and everything under a hidden branch stay out of the flat listing.
    EXPECT_EQ(0, std::count(all.begin(), all.end(), "Browse.Hidden.HiddenLeaf"));
    EXPECT_EQ(0, std::count(all.begin(), all.end(), "Browse.Hidden.HiddenBranch.Under1"));
    // Every flat ID names a leaf, the odd names included.
    EXPECT_EQ(1, std::count(all.begin(), all.end(), "Browse.Odd.[a.b\\[c\\]\\\\d]"));
    for (const std::string& id : all)
    {
        CQELLeafBase* leaf = nullptr;
        EXPECT_EQ(S_OK, m_component->LookupLeaf(id.c_str(), 0, leaf)) << id;
    }
}

TEST_F(QELServerBrowse, EnumeratorNextSkipResetAndClone)
{
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Three"));
    CComPtr<IEnumString> enumerator;
    ASSERT_EQ(S_OK, space->BrowseOPCItemIDs(OPC_LEAF, L"", VT_EMPTY, 0, &enumerator));
    LPOLESTR texts[3] = {};
    ULONG fetched = 9;
    // fetched starts at 9; Next of zero elements succeeds and sets it to 0.
    EXPECT_EQ(S_OK, enumerator->Next(0, texts, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(E_INVALIDARG, enumerator->Next(1, nullptr, &fetched));
    // A null fetched pointer is accepted when two elements are asked for; both come back, T1 then
    // T2.
    EXPECT_EQ(S_OK, enumerator->Next(2, texts, nullptr));
    EXPECT_EQ(L"T1", std::wstring(texts[0]));
    EXPECT_EQ(L"T2", std::wstring(texts[1]));
    // Each string handed out belongs to the caller and is freed with CoTaskMemFree.
    CoTaskMemFree(texts[0]);
    CoTaskMemFree(texts[1]);
    CComPtr<IEnumString> clone;
    EXPECT_EQ(E_INVALIDARG, enumerator->Clone(nullptr));
    // The clone starts at the source's position, after T2, so both yield T3 on their own.
    ASSERT_EQ(S_OK, enumerator->Clone(&clone));
    EXPECT_EQ((Texts{"T3"}), Drain(clone));
    EXPECT_EQ((Texts{"T3"}), Drain(enumerator)) << "the clone does not move its source";
    // Once exhausted, Next returns S_FALSE and fetched 0.
    EXPECT_EQ(S_FALSE, enumerator->Next(3, texts, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, enumerator->Reset());
    // Of three elements, skipping two from the start succeeds; skipping two more runs past the end
    // and returns S_FALSE.
    EXPECT_EQ(S_OK, enumerator->Skip(2));
    EXPECT_EQ(S_FALSE, enumerator->Skip(2));
    EXPECT_EQ(S_OK, enumerator->Reset());
    EXPECT_EQ((Texts{"T1", "T2", "T3"}), Drain(enumerator));
    CComPtr<IUnknown> other;
    EXPECT_EQ(E_NOINTERFACE, enumerator->QueryInterface(IID_IEnumUnknown, reinterpret_cast<void**>(&other)));
}

TEST_F(QELServerBrowse, ItemIDsAccessPathsAndArguments)
{
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Mixed"));
    // Asks GetItemID for a name relative to Browse.Mixed, checks the HRESULT and returns the ID or
    // "<null>", freeing the string.
    auto itemID = [&](LPCWSTR name, HRESULT expected) {
        LPWSTR id = nullptr;
        EXPECT_EQ(expected, space->GetItemID(const_cast<LPWSTR>(name), &id)) << CString(name);
        std::string text = id != nullptr ? static_cast<LPCSTR>(CString(id)) : "<null>";
        CoTaskMemFree(id);
        return text;
    };
    EXPECT_EQ("Browse.Mixed.X", itemID(L"X", S_OK)) << "the leaf wins; both have the same ID";
    EXPECT_EQ("Browse.Mixed.B2", itemID(L"B2", S_OK));
    // I4 is not under Browse.Mixed but is accepted as a full item ID and returned as it stands.
    EXPECT_EQ("I4", itemID(L"I4", S_OK)) << "a full item ID";
    // On failure no string is returned.
    EXPECT_EQ("<null>", itemID(L"Nothing", E_INVALIDARG));
    EXPECT_EQ(E_INVALIDARG, space->GetItemID(const_cast<LPWSTR>(L"X"), nullptr));

    CComPtr<IEnumString> paths;
    // Leaf I4 has no access paths: S_FALSE with an empty enumerator that also resets.
    EXPECT_EQ(S_FALSE, space->BrowseAccessPaths(L"I4", &paths));
    ASSERT_TRUE(paths);
    EXPECT_EQ(Texts{}, Drain(paths));
    EXPECT_EQ(S_OK, paths->Reset());
    EXPECT_EQ(Texts{}, Drain(paths));
    CComPtr<IEnumString> none;
    // A branch or an unknown name gets E_INVALIDARG and no enumerator.
    EXPECT_EQ(E_INVALIDARG, space->BrowseAccessPaths(L"Browse.Mixed", &none));
    EXPECT_EQ(E_INVALIDARG, space->BrowseAccessPaths(L"Nothing", &none));
    EXPECT_FALSE(none);
    EXPECT_EQ(E_INVALIDARG, space->BrowseAccessPaths(L"I4", nullptr));
    EXPECT_EQ(E_INVALIDARG, space->BrowseOPCItemIDs(OPC_LEAF, L"", VT_EMPTY, 0, nullptr));
    EXPECT_EQ(E_INVALIDARG, space->QueryOrganization(nullptr));
    OPCNAMESPACETYPE type = OPC_NS_FLAT;
    EXPECT_EQ(S_OK, space->QueryOrganization(&type));
    EXPECT_EQ(OPC_NS_HIERARCHIAL, type);
}

TEST_F(QELServerBrowse, FlatOrganisationListsTheRootLeavesAndRefusesMoves)
{
    // The organisation is switched on the component before the space is taken, and switched back
    // at the end of the test.
    m_component->SetNamespaceType(OPC_NS_FLAT);
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    OPCNAMESPACETYPE type = OPC_NS_HIERARCHIAL;
    EXPECT_EQ(S_OK, space->QueryOrganization(&type));
    EXPECT_EQ(OPC_NS_FLAT, type);
    // In the flat organisation every move is refused with E_FAIL, even TO the root.
    EXPECT_EQ(E_FAIL, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Browse"));
    EXPECT_EQ(E_FAIL, space->ChangeBrowsePosition(OPC_BROWSE_TO, L""));
    // Browse type 0, refused in the hierarchical organisation, lists here the root's own leaves.
    const Texts leaves = List(space, static_cast<OPCBROWSETYPE>(0));
    EXPECT_EQ(1, std::count(leaves.begin(), leaves.end(), "I4"));
    EXPECT_EQ(0, std::count(leaves.begin(), leaves.end(), "Browse.Mixed.L1")) << "one level only";
    LPWSTR id = nullptr;
    // GetItemID hands back any name unchanged.
    EXPECT_EQ(S_OK, space->GetItemID(const_cast<LPWSTR>(L"any text"), &id));
    EXPECT_EQ(L"any text", std::wstring(id));
    CoTaskMemFree(id);
    m_component->SetNamespaceType(OPC_NS_HIERARCHIAL);
}

TEST_F(QELServerBrowse, ThePriorityIsRestoredOnEveryWayOut)
{
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    // The browse calls that follow succeed and fail in turn; each must leave the caller's raised
    // priority as it found it.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    space->ChangeBrowsePosition(OPC_BROWSE_UP, L"");
    space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Browse");
    List(space, OPC_FLAT);
    List(space, static_cast<OPCBROWSETYPE>(9));
    space->GetItemID(const_cast<LPWSTR>(L"Nothing"), nullptr);
    EXPECT_EQ(THREAD_PRIORITY_ABOVE_NORMAL, GetThreadPriority(GetCurrentThread()));
    // Normal priority is put back for the other tests.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

// Eight threads browse both ways on two servers and keep enumerators and clones while
// the component stops and starts: every call answers, the old ones E_FAIL afterwards,
// and a new server sees the new tree.
TEST_F(QELServerBrowse, EnumeratorsOutliveAStopAndStartOfTheComponent)
{
    // Even threads use the fixture's server and odd ones this second server.
    CComPtr<IOPCServer> second = NewServer();
    // One clone per thread, kept past the release of both servers and the restart of the
    // component.
    std::vector<CComPtr<IEnumString>> held(8);
    std::atomic<int> unexpected{0};
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        CComPtr<IOPCBrowseServerAddressSpace> space = Space(t % 2 == 0 ? m_server.Get() : second.Get());
        CComPtr<IOPCBrowse> browse = As<IOPCBrowse>(t % 2 == 0 ? m_server.Get() : second.Get(), IID_IOPCBrowse);
        CComPtr<IEnumString> mine;
        // Failures are counted rather than asserted, in the same counter the threads use, and
        // checked after joining.
        if (space->BrowseOPCItemIDs(OPC_FLAT, L"", VT_EMPTY, 0, &mine) != S_OK || mine->Clone(&held[t]) != S_OK)
            ++unexpected;
        // space, browse and mine are captured by value so each thread holds its own references;
        // held, unexpected and stopping are shared by reference.
        threads.emplace_back([&, t, space, browse, mine] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            // Each thread browses up to 30 times with both interfaces: threads 0, 3 and 6 list
            // flat, the others list leaves, and each Browse asks two elements of Browse.Three.
            for (int n = 0; n < 30 && !stopping; ++n)
            {
                CComPtr<IEnumString> enumerator;
                if (space->BrowseOPCItemIDs(t % 3 == 0 ? OPC_FLAT : OPC_LEAF, L"", VT_EMPTY, 0, &enumerator) !=
                    S_OK)
                    ++unexpected;
                Drain(enumerator);
                LPWSTR cp = nullptr;
                BOOL more = FALSE;
                DWORD count = 0;
                OPCBROWSEELEMENT* elements = nullptr;
                if (FAILED(browse->Browse(const_cast<LPWSTR>(L"Browse.Three"), &cp, 2, OPC_BROWSE_FILTER_ALL,
                                          const_cast<LPWSTR>(L""), const_cast<LPWSTR>(L""), TRUE, TRUE, 0, nullptr,
                                          &more, &count, &elements)))
                    ++unexpected;
                // The element array and continuation point from Browse are freed whatever the
                // result.
                FreeOPCBROWSEELEMENTArray(count, elements);
                CoTaskMemFree(cp);
            }
            // The held ones go on while the tree goes and comes back.
            for (int n = 0; n < 200; ++n)
            {
                LPOLESTR text = nullptr;
                ULONG fetched = 0;
                // Next on the thread's own enumerator may answer S_OK, S_FALSE or E_FAIL; anything
                // else counts as unexpected, and S_FALSE starts it over.
                const HRESULT hr = mine->Next(1, &text, &fetched);
                CoTaskMemFree(text);
                if (hr != S_OK && hr != S_FALSE && hr != E_FAIL)
                    ++unexpected;
                if (hr == S_FALSE)
                    mine->Reset();
            }
            CoUninitialize();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(0, unexpected.load());

    // Both servers are released before the component stops, so only the held clones still reach
    // the old tree.
    second.Release();
    m_server.Release();
    std::vector<std::thread> walkers;
    for (int t = 0; t < 8; ++t)
        walkers.emplace_back([&, t] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int n = 0; n < 300; ++n)
            {
                LPOLESTR text = nullptr;
                ULONG fetched = 0;
                const HRESULT hr = held[t]->Next(1, &text, &fetched);
                CoTaskMemFree(text);
                if (hr == S_FALSE)
                    held[t]->Reset();
                else if (hr != S_OK && hr != E_FAIL)
                    ++unexpected;
            }
            CoUninitialize();
        });
    // The address space is unbound before Stop and bound again after Start.
    m_component->UnbindAddressSpace();
    m_component->Stop();
    ASSERT_TRUE(m_component->Start());
    m_component->BindAddressSpace();
    for (std::thread& walker : walkers)
        walker.join();
    EXPECT_EQ(0, unexpected.load());
    for (CComPtr<IEnumString>& enumerator : held)
    {
        LPOLESTR text = nullptr;
        ULONG fetched = 0;
        // After the restart a held enumerator refuses Next, Reset and Clone with E_FAIL, and the
        // clone's out pointer stays null.
        EXPECT_EQ(E_FAIL, enumerator->Next(1, &text, &fetched));
        EXPECT_EQ(E_FAIL, enumerator->Reset());
        CComPtr<IEnumString> clone;
        EXPECT_EQ(E_FAIL, enumerator->Clone(&clone));
        EXPECT_FALSE(clone);
    }
    // A new server created after the restart browses the rebound tree.
    m_server = NewServer();
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Two"));
    EXPECT_EQ((Texts{"A1", "A2"}), List(space, OPC_LEAF));
}

// The same sets in the hashed collections, whose order is their own.
class QELServerBrowseHashed : public QELServerBrowse, public testing::WithParamInterface<int>
{
protected:
    // The collection type comes from the test parameter.
    int CollectionType() const override { return GetParam(); }
};

TEST_P(QELServerBrowseHashed, ListsTheSameSets)
{
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Tree"));
    // Sorted, because a hashed collection keeps its own order; the sets must equal those of the
    // default collection.
    EXPECT_EQ((Texts{"Browse.Tree.B.C.c", "Browse.Tree.B.b", "Browse.Tree.D.d", "Browse.Tree.a"}),
              Sorted(List(space, OPC_FLAT)));
    EXPECT_EQ((Texts{"B", "D"}), Sorted(List(space, OPC_BRANCH)));
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Mixed"));
    EXPECT_EQ((Texts{"L1", "X"}), Sorted(List(space, OPC_LEAF)));
}

// Runs once for each of the two collection kinds.
INSTANTIATE_TEST_SUITE_P(Collections, QELServerBrowseHashed,
                         testing::Values(NodeCollectionHashMap, NodeCollectionMapAndSortedArray));

// What a test keeps of one element of a Browse page, and of the page.
struct CElement
{
    std::string name;
    std::string itemID;
    DWORD flags = 0;
    HRESULT propertiesResult = S_OK;
    DWORD propertyCount = 0;
};

// The HRESULT of one Browse call, its elements and the continuation point it returned, "<null>"
// when none.
struct CPage
{
    HRESULT hr = E_FAIL;
    std::vector<CElement> elements;
    std::wstring token;
};

class QELServerBrowsePages : public BrowseFixture
{
protected:
    // m_browse is queried from the server the base SetUp made and released before the base
    // TearDown.
    void SetUp() override
    {
        BrowseFixture::SetUp();
        m_browse = As<IOPCBrowse>(m_server, IID_IOPCBrowse);
    }
    void TearDown() override
    {
        m_browse.Release();
        BrowseFixture::TearDown();
    }

    // Calls Browse on m_browse, or on another IOPCBrowse when given, with the branch, filter, page
    // size, continuation point, name filter, property options and vendor filter, and copies the
    // result into a CPage.
    CPage Browse(LPCWSTR branch, DWORD filter = OPC_BROWSE_FILTER_ALL, DWORD page = 0, LPCWSTR token = L"",
                 LPCWSTR nameFilter = L"", BOOL all = FALSE, std::vector<DWORD> ids = {}, IOPCBrowse* browse = nullptr,
                 LPCWSTR vendor = L"")
    {
        CPage result;
        LPWSTR cp = nullptr;
        // The continuation point is an in/out string, so the token is copied into task memory for
        // Browse to read and replace.
        CoTaskAllocStringW(token, &cp, false);
        // more and count start at TRUE and 77 so that the checks below show Browse writes both.
        BOOL more = TRUE;
        DWORD count = 77;
        OPCBROWSEELEMENT* elements = nullptr;
        result.hr = (browse != nullptr ? browse : m_browse.Get())
                        ->Browse(const_cast<LPWSTR>(branch), &cp, page, static_cast<OPCBROWSEFILTER>(filter),
                                 const_cast<LPWSTR>(nameFilter), const_cast<LPWSTR>(vendor), all, FALSE,
                                 static_cast<DWORD>(ids.size()), ids.empty() ? nullptr : ids.data(), &more, &count,
                                 &elements);
        // Every call here expects more to be FALSE; elements left over are announced only by the
        // continuation point.
        EXPECT_FALSE(more);
        // A failing Browse must return no elements.
        if (FAILED(result.hr))
        {
            EXPECT_EQ(0u, count);
            EXPECT_EQ(nullptr, elements);
        }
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
        FreeOPCBROWSEELEMENTArray(count, elements);
        // "<null>" keeps a missing continuation point apart from an empty one.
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

TEST_F(QELServerBrowsePages, BrowseMergesSameNamedLeavesAndBranches)
{
    const CPage all = Browse(L"Browse.Mixed");
    ASSERT_EQ(S_OK, all.hr);
    // Leaves come first, then branches not already listed: X is both and appears once with ISITEM
    // and HASCHILDREN, B2 once as a branch.
    ASSERT_EQ((Names_t{"L1", "X", "B2"}), Names(all));
    EXPECT_EQ(OPC_BROWSE_ISITEM, all.elements[0].flags);
    EXPECT_EQ(OPC_BROWSE_ISITEM | OPC_BROWSE_HASCHILDREN, all.elements[1].flags);
    EXPECT_EQ(0u, all.elements[2].flags) << "an empty branch";
    // The empty branch B2 still carries its item ID.
    EXPECT_EQ("Browse.Mixed.B2", all.elements[2].itemID);
    // An empty continuation point means the listing is complete.
    EXPECT_EQ(L"", all.token);
    // Without all-properties and without property IDs no property is returned.
    EXPECT_EQ(0u, all.elements[0].propertyCount);

    const CPage branches = Browse(L"Browse.Mixed", OPC_BROWSE_FILTER_BRANCHES);
    // The branch filter keeps X, as it has children, still flagged as an item too.
    ASSERT_EQ((Names_t{"X", "B2"}), Names(branches));
    EXPECT_EQ(OPC_BROWSE_ISITEM | OPC_BROWSE_HASCHILDREN, branches.elements[0].flags);
    EXPECT_EQ((Names_t{"L1", "X"}), Names(Browse(L"Browse.Mixed", OPC_BROWSE_FILTER_ITEMS)));
    EXPECT_EQ((Names_t{"X"}), Names(Browse(L"Browse.Mixed", OPC_BROWSE_FILTER_ALL, 0, L"", L"X*")));
    EXPECT_EQ((Names_t{}), Names(Browse(L"Browse.Mixed", OPC_BROWSE_FILTER_ALL, 0, L"", L"x*"))) << "case-sensitive";
    EXPECT_EQ((Names_t{"L1", "X", "B2"}),
              Names(Browse(L"Browse.Mixed", OPC_BROWSE_FILTER_ALL, 0, L"", L"", FALSE, {}, nullptr, L"Vendor")));

    // Hidden parts drop out; a leaf that is not addable has no item ID.
    EXPECT_EQ((Names_t{"Shown1"}), Names(Browse(L"Browse.Hidden")));
    const CPage root = Browse(L"", OPC_BROWSE_FILTER_ITEMS, 0, L"", L"NotAddable");
    ASSERT_EQ(1u, root.elements.size());
    EXPECT_EQ("", root.elements[0].itemID);

    // An unknown branch and a malformed name give different codes; a filter of 0 is invalid.
    EXPECT_EQ(OPC_E_UNKNOWNITEMID, Browse(L"Browse.Nothing").hr);
    EXPECT_EQ(OPC_E_INVALIDITEMID, Browse(L"[broken").hr);
    EXPECT_EQ(E_INVALIDARG, Browse(L"Browse", 0).hr);
}

TEST_F(QELServerBrowsePages, PagesAndContinuationPoints)
{
    // Two elements on a page of two leave nothing to continue.
    const CPage two = Browse(L"Browse.Two", OPC_BROWSE_FILTER_ALL, 2);
    EXPECT_EQ((Names_t{"A1", "A2"}), Names(two));
    EXPECT_EQ(L"", two.token) << "nothing more to come";
    const CPage first = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 2);
    EXPECT_EQ((Names_t{"T1", "T2"}), Names(first));
    // Three elements on a page of two leave a token for T3.
    ASSERT_NE(L"", first.token);
    const CPage rest = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 2, first.token.c_str());
    EXPECT_EQ((Names_t{"T3"}), Names(rest));
    EXPECT_EQ(L"", rest.token);
    // The token is consumed by its first use.
    EXPECT_EQ(OPC_E_INVALIDCONTINUATIONPOINT, Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 2, first.token.c_str()).hr)
        << "used once";
    EXPECT_EQ(OPC_E_INVALIDCONTINUATIONPOINT, Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 2, L"forged").hr);
    // A token is bound to its branch, its server and its filter: another branch or another
    // server's IOPCBrowse gives OPC_E_INVALIDCONTINUATIONPOINT, another filter gives E_INVALIDARG.
    const CPage again = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 2);
    EXPECT_EQ(OPC_E_INVALIDCONTINUATIONPOINT, Browse(L"Browse.Two", OPC_BROWSE_FILTER_ALL, 2, again.token.c_str()).hr)
        << "another branch";
    CComPtr<IOPCServer> other = NewServer();
    CComPtr<IOPCBrowse> otherBrowse = As<IOPCBrowse>(other, IID_IOPCBrowse);
    const CPage mine = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ITEMS, 1);
    EXPECT_EQ(OPC_E_INVALIDCONTINUATIONPOINT,
              Browse(L"Browse.Three", OPC_BROWSE_FILTER_ITEMS, 1, mine.token.c_str(), L"", FALSE, {}, otherBrowse).hr)
        << "another server's";
    const CPage leaves = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ITEMS, 1);
    EXPECT_EQ(E_INVALIDARG, Browse(L"Browse.Three", OPC_BROWSE_FILTER_BRANCHES, 1, leaves.token.c_str()).hr);

    // The page never grows beyond what the branch holds, whatever the client asks.
    const CPage unbounded = Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 0xFFFFFFFF);
    EXPECT_EQ(S_OK, unbounded.hr);
    EXPECT_EQ((Names_t{"T1", "T2", "T3"}), Names(unbounded));

    // Abandoned browses leave at most a thousand entries.
    CComObject<CQELServer>* raw = static_cast<CComObject<CQELServer>*>(static_cast<IOPCServer*>(m_server.Get()));
    // Each of the 1005 calls leaves a token for T2 and T3 that is never used; the count stops at
    // the capacity.
    for (int i = 0; i < 1005; ++i)
        Browse(L"Browse.Three", OPC_BROWSE_FILTER_ALL, 1);
    EXPECT_EQ(CQELContinuationPoints::Capacity, raw->GetContinuationPointCount());
}

TEST_F(QELServerBrowsePages, BrowseAndGetPropertiesReportPropertiesPerLeaf)
{
    // With all properties asked, the analog leaf reports 13 and the text leaf 11.
    const CPage all = Browse(L"", OPC_BROWSE_FILTER_ITEMS, 0, L"", L"Analog", TRUE);
    ASSERT_EQ(1u, all.elements.size());
    EXPECT_EQ(13u, all.elements[0].propertyCount) << "an analog leaf";
    EXPECT_EQ(11u, Browse(L"", OPC_BROWSE_FILTER_ITEMS, 0, L"", L"Text", TRUE).elements[0].propertyCount);
    // Asking for properties 1 and 9999 returns both entries for I4; the unknown 9999 makes both
    // the element's result and the call's S_FALSE.
    const CPage asked = Browse(L"", OPC_BROWSE_FILTER_ITEMS, 0, L"", L"I4", FALSE, {1, 9999});
    EXPECT_EQ(S_FALSE, asked.hr);
    EXPECT_EQ(2u, asked.elements[0].propertyCount);
    EXPECT_EQ(S_FALSE, asked.elements[0].propertiesResult);

    LPWSTR ids[] = {const_cast<LPWSTR>(L"I4"), const_cast<LPWSTR>(L"Nothing"), const_cast<LPWSTR>(L"[bad")};
    DWORD wanted[] = {1, 9999};
    OPCITEMPROPERTIES* properties = nullptr;
    // One entry per ID: I4 with S_FALSE for the same two properties, the unknown ID with
    // OPC_E_UNKNOWNITEMID, the malformed one with OPC_E_INVALIDITEMID.
    ASSERT_EQ(S_FALSE, m_browse->GetProperties(3, ids, TRUE, 2, wanted, &properties));
    EXPECT_EQ(S_FALSE, properties[0].hrErrorID);
    ASSERT_EQ(2u, properties[0].dwNumProperties);
    EXPECT_EQ(S_OK, properties[0].pItemProperties[0].hrErrorID);
    // Property 1 comes back as a VT_I2 value with an empty item ID, property 9999 with
    // OPC_E_INVALID_PID.
    EXPECT_EQ(VT_I2, properties[0].pItemProperties[0].vtDataType);
    EXPECT_EQ(VT_I2, V_VT(&properties[0].pItemProperties[0].vValue));
    EXPECT_EQ(L"", std::wstring(properties[0].pItemProperties[0].szItemID));
    EXPECT_EQ(OPC_E_INVALID_PID, properties[0].pItemProperties[1].hrErrorID);
    EXPECT_EQ(OPC_E_UNKNOWNITEMID, properties[1].hrErrorID);
    EXPECT_EQ(OPC_E_INVALIDITEMID, properties[2].hrErrorID);
    // All three entries and their property arrays are freed together.
    FreeOPCITEMPROPERTIESArray(3, properties);
    // Zero IDs, a missing property ID array for a count of 2, and a missing out pointer are each
    // refused with E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, m_browse->GetProperties(0, ids, TRUE, 0, nullptr, &properties));
    EXPECT_EQ(E_INVALIDARG, m_browse->GetProperties(1, ids, TRUE, 2, nullptr, &properties));
    EXPECT_EQ(E_INVALIDARG, m_browse->GetProperties(1, ids, TRUE, 0, nullptr, nullptr));
}
}
