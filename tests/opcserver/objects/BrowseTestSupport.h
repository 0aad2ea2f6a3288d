// The browse tests' server fixture: the group tests' tree with the branch "Browse" of the
// fixture server added, built in the child collection kind the test asks for.
#pragma once

#include "opcserver/base/OPCUtils.h"
#include "opcserver/runtime/NodeCollectionType.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "tests/opcfixture/FixtureBrowseTree.h"
#include "tests/opcserver/objects/ServerTestSupport.h"

#include <string>
#include <vector>

inline constexpr int ChainDepth = OpcFixture::BrowseChainDepth;

class CBrowseTestComponent : public CGroupTestComponent
{
public:
    bool ReadConfigurationFile(CString path) override
    {
        CGroupTestComponent::ReadConfigurationFile(path);
        OpcFixture::AddBrowseTree(GetRoot());
        return true;
    }
};

// A started component of that tree and a server on it; the collection kind comes from
// CollectionType.
class BrowseFixture : public ServerFixture<CBrowseTestComponent>
{
protected:
    void SetUp() override
    {
        m_savedCollectionType = GetNodeCollectionType();
        SetNodeCollectionType(CollectionType());
        ServerFixture::SetUp();
    }
    void TearDown() override
    {
        ServerFixture::TearDown();
        SetNodeCollectionType(m_savedCollectionType);
    }
    virtual int CollectionType() const { return NodeCollectionList; }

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

private:
    int m_savedCollectionType = DefaultNodeCollectionType;
};
