// IOPCBrowseServerAddressSpace of the server object and its enumerators: the browse
// position, listings with their filters and orders, item IDs, access paths, the flat
// organisation, and enumerators that outlive their tree.
#include "tests/opcserver/objects/BrowseTestSupport.h"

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
    std::string CurrentItemID(IOPCBrowseServerAddressSpace* space)
    {
        LPWSTR id = nullptr;
        EXPECT_EQ(S_OK, space->GetItemID(const_cast<LPWSTR>(L""), &id));
        std::string text = id != nullptr ? static_cast<LPCSTR>(CString(id)) : "<null>";
        CoTaskMemFree(id);
        return text;
    }
    Texts List(IOPCBrowseServerAddressSpace* space, OPCBROWSETYPE type, LPCWSTR filter = L"",
               VARTYPE dataType = VT_EMPTY, DWORD rights = 0, HRESULT* result = nullptr)
    {
        CComPtr<IEnumString> enumerator;
        const HRESULT hr = space->BrowseOPCItemIDs(type, filter, dataType, rights, &enumerator);
        if (result != nullptr)
            *result = hr;
        return enumerator ? Drain(enumerator) : Texts{};
    }
    static Texts Sorted(Texts texts)
    {
        std::sort(texts.begin(), texts.end());
        return texts;
    }
};

TEST_F(QELServerBrowse, BrowsePositionMovesAndStaysOnEveryFailure)
{
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    EXPECT_EQ(E_FAIL, space->ChangeBrowsePosition(OPC_BROWSE_UP, L""));
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"NoSuchBranch"));
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"I4")) << "a leaf";
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"I4"));
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"[broken"));
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_TO, nullptr));
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(static_cast<OPCBROWSEDIRECTION>(4), L""));
    EXPECT_EQ("", CurrentItemID(space));

    // Twenty steps down the chain; the twenty-first is refused although D21 exists.
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Browse"));
    for (int depth = 1; depth < 20; ++depth)
        ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, (L"D" + std::to_wstring(depth)).c_str()));
    const std::string deep = CurrentItemID(space);
    EXPECT_EQ(E_FAIL, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"D20"));
    EXPECT_EQ(deep, CurrentItemID(space));
    EXPECT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_UP, L""));
    EXPECT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L""));
    EXPECT_EQ("", CurrentItemID(space));

    // TO may go deeper than DOWN, and UP walks back the chain it set.
    std::wstring chain = L"Browse";
    for (int depth = 1; depth <= ChainDepth; ++depth)
        chain += L".D" + std::to_wstring(depth);
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, chain.c_str()));
    EXPECT_EQ(static_cast<LPCSTR>(CString(chain.c_str())), CurrentItemID(space));
    EXPECT_EQ(Texts{"Deep"}, List(space, OPC_LEAF));
    EXPECT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_UP, L""));
    EXPECT_EQ(Texts{"D22"}, List(space, OPC_BRANCH));
    EXPECT_EQ(E_INVALIDARG, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Nothing"));
    EXPECT_EQ(Texts{"D22"}, List(space, OPC_BRANCH));
}

TEST_F(QELServerBrowse, ListingsFiltersAndFlatOrder)
{
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Mixed"));
    EXPECT_EQ((Texts{"X", "B2"}), List(space, OPC_BRANCH, L"X*")) << "no name filter for branches";
    EXPECT_EQ((Texts{"X"}), List(space, OPC_LEAF, L"X*"));
    EXPECT_EQ((Texts{"L1", "X"}), List(space, OPC_LEAF, L"*"));
    HRESULT hr = S_OK;
    List(space, static_cast<OPCBROWSETYPE>(0), L"", VT_EMPTY, 0, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);

    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Tree"));
    EXPECT_EQ((Texts{"Browse.Tree.a", "Browse.Tree.B.b", "Browse.Tree.B.C.c", "Browse.Tree.D.d"}),
              List(space, OPC_FLAT));

    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Hidden"));
    EXPECT_EQ((Texts{"Shown1"}), List(space, OPC_LEAF));
    EXPECT_EQ((Texts{"Browse.Hidden.Shown1"}), List(space, OPC_FLAT)) << "a hidden branch hides its subtree";
    EXPECT_EQ((Texts{}), List(space, OPC_BRANCH));

    // The empty branch: S_FALSE and an enumerator that works.
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Empty"));
    CComPtr<IEnumString> empty;
    ASSERT_EQ(S_FALSE, space->BrowseOPCItemIDs(OPC_LEAF, L"", VT_EMPTY, 0, &empty));
    ASSERT_TRUE(empty);
    LPOLESTR text = nullptr;
    ULONG fetched = 7;
    EXPECT_EQ(S_FALSE, empty->Next(1, &text, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, empty->Reset());

    // Flat from the root: "*1" at any depth and in any case, the leaf filters.
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L""));
    EXPECT_EQ((Texts{"Browse.Hidden.Shown1", "Browse.Mixed.L1", "Browse.Three.T1", "Browse.Two.A1"}),
              Sorted(List(space, OPC_FLAT, L"*1")));
    EXPECT_EQ((Texts{"Browse.Mixed.L1"}), List(space, OPC_FLAT, L"*mixed.l*"));
    EXPECT_EQ((Texts{"Analog"}), List(space, OPC_FLAT, L"", VT_R8));
    const Texts all = List(space, OPC_FLAT);
    const Texts writable = List(space, OPC_FLAT, L"", VT_EMPTY, OPC_READABLE | OPC_WRITEABLE);
    const Texts readable = List(space, OPC_FLAT, L"", VT_EMPTY, OPC_READABLE);
    EXPECT_EQ(0, std::count(writable.begin(), writable.end(), "ReadOnly"));
    EXPECT_EQ(1, std::count(readable.begin(), readable.end(), "I4")) << "rights 1 keeps a leaf with rights 3";
    EXPECT_EQ(0, std::count(readable.begin(), readable.end(), "WriteOnly"));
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
    EXPECT_EQ(S_OK, enumerator->Next(0, texts, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(E_INVALIDARG, enumerator->Next(1, nullptr, &fetched));
    EXPECT_EQ(S_OK, enumerator->Next(2, texts, nullptr));
    EXPECT_EQ(L"T1", std::wstring(texts[0]));
    EXPECT_EQ(L"T2", std::wstring(texts[1]));
    CoTaskMemFree(texts[0]);
    CoTaskMemFree(texts[1]);
    CComPtr<IEnumString> clone;
    EXPECT_EQ(E_INVALIDARG, enumerator->Clone(nullptr));
    ASSERT_EQ(S_OK, enumerator->Clone(&clone));
    EXPECT_EQ((Texts{"T3"}), Drain(clone));
    EXPECT_EQ((Texts{"T3"}), Drain(enumerator)) << "the clone does not move its source";
    EXPECT_EQ(S_FALSE, enumerator->Next(3, texts, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, enumerator->Reset());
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
    auto itemID = [&](LPCWSTR name, HRESULT expected) {
        LPWSTR id = nullptr;
        EXPECT_EQ(expected, space->GetItemID(const_cast<LPWSTR>(name), &id)) << CString(name);
        std::string text = id != nullptr ? static_cast<LPCSTR>(CString(id)) : "<null>";
        CoTaskMemFree(id);
        return text;
    };
    EXPECT_EQ("Browse.Mixed.X", itemID(L"X", S_OK)) << "the leaf wins; both have the same ID";
    EXPECT_EQ("Browse.Mixed.B2", itemID(L"B2", S_OK));
    EXPECT_EQ("I4", itemID(L"I4", S_OK)) << "a full item ID";
    EXPECT_EQ("<null>", itemID(L"Nothing", E_INVALIDARG));
    EXPECT_EQ(E_INVALIDARG, space->GetItemID(const_cast<LPWSTR>(L"X"), nullptr));

    CComPtr<IEnumString> paths;
    EXPECT_EQ(S_FALSE, space->BrowseAccessPaths(L"I4", &paths));
    ASSERT_TRUE(paths);
    EXPECT_EQ(Texts{}, Drain(paths));
    EXPECT_EQ(S_OK, paths->Reset());
    EXPECT_EQ(Texts{}, Drain(paths));
    CComPtr<IEnumString> none;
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
    m_component->SetNamespaceType(OPC_NS_FLAT);
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    OPCNAMESPACETYPE type = OPC_NS_HIERARCHIAL;
    EXPECT_EQ(S_OK, space->QueryOrganization(&type));
    EXPECT_EQ(OPC_NS_FLAT, type);
    EXPECT_EQ(E_FAIL, space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Browse"));
    EXPECT_EQ(E_FAIL, space->ChangeBrowsePosition(OPC_BROWSE_TO, L""));
    const Texts leaves = List(space, static_cast<OPCBROWSETYPE>(0));
    EXPECT_EQ(1, std::count(leaves.begin(), leaves.end(), "I4"));
    EXPECT_EQ(0, std::count(leaves.begin(), leaves.end(), "Browse.Mixed.L1")) << "one level only";
    LPWSTR id = nullptr;
    EXPECT_EQ(S_OK, space->GetItemID(const_cast<LPWSTR>(L"any text"), &id));
    EXPECT_EQ(L"any text", std::wstring(id));
    CoTaskMemFree(id);
    m_component->SetNamespaceType(OPC_NS_HIERARCHIAL);
}

TEST_F(QELServerBrowse, ThePriorityIsRestoredOnEveryWayOut)
{
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    space->ChangeBrowsePosition(OPC_BROWSE_UP, L"");
    space->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Browse");
    List(space, OPC_FLAT);
    List(space, static_cast<OPCBROWSETYPE>(9));
    space->GetItemID(const_cast<LPWSTR>(L"Nothing"), nullptr);
    EXPECT_EQ(THREAD_PRIORITY_ABOVE_NORMAL, GetThreadPriority(GetCurrentThread()));
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

// Eight threads browse both ways on two servers and keep enumerators and clones while
// the component stops and starts: every call answers, the old ones E_FAIL afterwards,
// and a new server sees the new tree.
TEST_F(QELServerBrowse, EnumeratorsOutliveAStopAndStartOfTheComponent)
{
    CComPtr<IOPCServer> second = NewServer();
    std::vector<CComPtr<IEnumString>> held(8);
    std::atomic<int> unexpected{0};
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        CComPtr<IOPCBrowseServerAddressSpace> space = Space(t % 2 == 0 ? m_server.Get() : second.Get());
        CComPtr<IOPCBrowse> browse = As<IOPCBrowse>(t % 2 == 0 ? m_server.Get() : second.Get(), IID_IOPCBrowse);
        CComPtr<IEnumString> mine;
        if (space->BrowseOPCItemIDs(OPC_FLAT, L"", VT_EMPTY, 0, &mine) != S_OK || mine->Clone(&held[t]) != S_OK)
            ++unexpected;
        threads.emplace_back([&, t, space, browse, mine] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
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
                FreeOPCBROWSEELEMENTArray(count, elements);
                CoTaskMemFree(cp);
            }
            // The held ones go on while the tree goes and comes back.
            for (int n = 0; n < 200; ++n)
            {
                LPOLESTR text = nullptr;
                ULONG fetched = 0;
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
        EXPECT_EQ(E_FAIL, enumerator->Next(1, &text, &fetched));
        EXPECT_EQ(E_FAIL, enumerator->Reset());
        CComPtr<IEnumString> clone;
        EXPECT_EQ(E_FAIL, enumerator->Clone(&clone));
        EXPECT_FALSE(clone);
    }
    m_server = NewServer();
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Two"));
    EXPECT_EQ((Texts{"A1", "A2"}), List(space, OPC_LEAF));
}

// The same sets in the hashed collections, whose order is their own.
class QELServerBrowseHashed : public QELServerBrowse, public testing::WithParamInterface<int>
{
protected:
    int CollectionType() const override { return GetParam(); }
};

TEST_P(QELServerBrowseHashed, ListsTheSameSets)
{
    CComPtr<IOPCBrowseServerAddressSpace> space = Space();
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Tree"));
    EXPECT_EQ((Texts{"Browse.Tree.B.C.c", "Browse.Tree.B.b", "Browse.Tree.D.d", "Browse.Tree.a"}),
              Sorted(List(space, OPC_FLAT)));
    EXPECT_EQ((Texts{"B", "D"}), Sorted(List(space, OPC_BRANCH)));
    ASSERT_EQ(S_OK, space->ChangeBrowsePosition(OPC_BROWSE_TO, L"Browse.Mixed"));
    EXPECT_EQ((Texts{"L1", "X"}), Sorted(List(space, OPC_LEAF)));
}

INSTANTIATE_TEST_SUITE_P(Collections, QELServerBrowseHashed,
                         testing::Values(NodeCollectionHashMap, NodeCollectionMapAndSortedArray));
}
