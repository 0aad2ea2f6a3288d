// The browse tests' server fixture: the group tests' tree with a branch "Browse" added,
// built in the child collection kind the test asks for.
//
// Browse
//   Mixed:  leaves L1, X; branches X {Child}, B2 (empty)
//   Empty:  nothing;  Two: leaves A1, A2;  Three: leaves T1, T2, T3
//   Tree:   a, B {b, C {c}}, D {d}
//   Hidden: leaf Shown1, hidden leaf HiddenLeaf, hidden branch HiddenBranch {Under1}
//   Odd:    leaf "a.b[c]\d"
//   D1 {D2 {... D22 {Deep}}}
#pragma once

#include "opcserver/base/OPCUtils.h"
#include "opcserver/objects/QELServer.h"
#include "opcserver/runtime/NodeCollectionType.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "tests/opcserver/objects/GroupTestSupport.h"

#include <initializer_list>
#include <string>
#include <vector>

inline constexpr int ChainDepth = 22;

class CBrowseTestComponent : public CGroupTestComponent
{
public:
    bool ReadConfigurationFile(CString path) override
    {
        CGroupTestComponent::ReadConfigurationFile(path);
        CQELBranchBase* browse = Branch(GetRoot(), "Browse");
        CQELBranchBase* mixed = Branch(browse, "Mixed");
        Leaves(mixed, {"L1", "X"});
        Leaves(Branch(mixed, "X"), {"Child"});
        Branch(mixed, "B2");
        Branch(browse, "Empty");
        Leaves(Branch(browse, "Two"), {"A1", "A2"});
        Leaves(Branch(browse, "Three"), {"T1", "T2", "T3"});
        CQELBranchBase* tree = Branch(browse, "Tree");
        Leaves(tree, {"a"});
        CQELBranchBase* b = Branch(tree, "B");
        Leaves(b, {"b"});
        Leaves(Branch(b, "C"), {"c"});
        Leaves(Branch(tree, "D"), {"d"});
        CQELBranchBase* hidden = Branch(browse, "Hidden");
        Leaves(hidden, {"Shown1", "HiddenLeaf"});
        hidden->GetLeaf("HiddenLeaf")->SetVisible(false);
        CQELBranchBase* hiddenBranch = Branch(hidden, "HiddenBranch");
        hiddenBranch->SetVisible(false);
        Leaves(hiddenBranch, {"Under1"});
        Leaves(Branch(browse, "Odd"), {"a.b[c]\\d"});
        CQELBranchBase* chain = browse;
        for (int depth = 1; depth <= ChainDepth; ++depth)
            chain = Branch(chain, ("D" + std::to_string(depth)).c_str());
        Leaves(chain, {"Deep"});
        return true;
    }

private:
    static CQELBranchBase* Branch(CQELBranchBase* parent, LPCSTR name)
    {
        CQELBranch* branch = new CQELBranch(name);
        parent->AddBranch(branch);
        return branch;
    }
    static void Leaves(CQELBranchBase* parent, std::initializer_list<LPCSTR> names)
    {
        for (LPCSTR name : names)
            parent->AddLeaf(new CQELLeaf(name));
    }
};

// A started component of that tree and a server on it; the collection kind comes from
// CollectionType.
class BrowseFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_savedCollectionType = GetNodeCollectionType();
        SetNodeCollectionType(CollectionType());
        m_component = new CBrowseTestComponent;
        m_module.AddComponent(m_component);
        m_component->SetModule(&m_module);
        m_component->Start();
        m_component->BindAddressSpace();
        m_server = NewServer();
    }
    void TearDown() override
    {
        m_component->m_slow->Open();
        m_server.Release();
        m_component->UnbindAddressSpace();
        m_component->Stop();
        m_component->SetModule(nullptr);
        SetNodeCollectionType(m_savedCollectionType);
    }
    virtual int CollectionType() const { return NodeCollectionList; }

    static CComPtr<IOPCServer> NewServer()
    {
        CComObject<CQELServer>* server = nullptr;
        EXPECT_EQ(S_OK, CComObject<CQELServer>::CreateInstance(&server));
        return CComPtr<IOPCServer>(static_cast<IOPCServer*>(server));
    }
    template <class Interface>
    static CComPtr<Interface> As(IUnknown* object, REFIID iid)
    {
        CComPtr<Interface> result;
        EXPECT_EQ(S_OK, object->QueryInterface(iid, reinterpret_cast<void**>(&result)));
        return result;
    }
    CComPtr<IOPCBrowseServerAddressSpace> Space(IOPCServer* server = nullptr)
    {
        return As<IOPCBrowseServerAddressSpace>(server != nullptr ? server : m_server.Get(),
                                                IID_IOPCBrowseServerAddressSpace);
    }

    // Every text left in the enumerator, in order.
    static std::vector<std::string> Drain(IEnumString* enumerator)
    {
        std::vector<std::string> texts;
        for (;;)
        {
            LPOLESTR text = nullptr;
            ULONG fetched = 0;
            if (enumerator->Next(1, &text, &fetched) != S_OK || fetched != 1)
                return texts;
            texts.push_back(static_cast<LPCSTR>(CString(text)));
            CoTaskMemFree(text);
        }
    }

    CScopedSettingsKey m_settings;
    CTestQELModule m_module;
    CBrowseTestComponent* m_component = nullptr; // owned by the module
    CComPtr<IOPCServer> m_server;

private:
    int m_savedCollectionType = DefaultNodeCollectionType;
};
