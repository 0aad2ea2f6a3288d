// Attaching a tree of real leaves to the address space fills their properties, and
// detaching it empties them again.
#include "TestNodes.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELComponentBase.h"
#include "opcserver/runtime/QELLeaf.h"
#include "opcserver/runtime/QELRoot.h"
#include "opcserver/runtime/VendorPropertyIDs.h"
#include "platform/ComVariant.h"
#include "tests/opcserver/runtime/StubComponent.h"

#include <gtest/gtest.h>

namespace
{
constexpr LCID TestLcid = LOCALE_SYSTEM_DEFAULT;

// The component as the tree sees it: no channels, a fixed clock.
class CTreeComponent : public CStubComponent, public CQELAddressSpace
{
public:
    // CreateRoot gets its root from here, so the tree has a real root.
    CQELBranchBase* NewRoot() override { return new CQELRoot(); }
};

class TreeAttach : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // The guard lives only through SetUp, so every collection the tree makes here uses the
        // parameter's kind, and the previous kind comes back afterward.
        CNodeCollectionTypeGuard type(GetParam());
        m_component.CreateRoot();
        auto* line = new CTestBranch("Line 1");
        // This name contains a dot; the expected item IDs show it in brackets inside the path.
        auto* deep = new CTestBranch("x.y");
        m_component.GetRoot()->AddBranch(line);
        line->AddBranch(deep);
        m_number = new CQELLeaf("Flow");
        m_text = new CQELLeaf("Name");
        // A string leaf, which the test expects to carry 11 properties against the default leaf's
        // 13.
        m_text->SetCanonicalDataType(VT_BSTR);
        line->AddLeaf(m_number);
        deep->AddLeaf(m_text);
    }
    // Unlinks the component first, which empties the leaves' properties, then detaches the tree
    // and deletes it.
    void TearDown() override
    {
        m_component.SetComponent(nullptr);
        m_component.DetachRoot();
        m_component.DeleteRoot();
    }

    // Uses EXPECT because ASSERT cannot return from a function that returns a value. A wrong type
    // returns an empty string, so the comparison fails instead of reading the wrong union member.
    static CString TextProperty(CQELLeaf* leaf, DWORD id)
    {
        CComVariant value;
        EXPECT_TRUE(leaf->LookupPropertyValue(id, TestLcid, &value));
        EXPECT_EQ(VT_BSTR, value.vt);
        return value.vt == VT_BSTR ? CString(value.bstrVal) : CString();
    }

    CTreeComponent m_component;
    CQELLeaf* m_number = nullptr;
    CQELLeaf* m_text = nullptr;
};

// Properties appear only when the tree is attached and the component is also set, and they can be
// emptied and filled again.
TEST_P(TreeAttach, PropertiesAreFilledOnAttachAndEmptiedOnDetach)
{
    EXPECT_EQ(0, m_number->GetPropertyCount());
    m_component.AttachRoot();
    EXPECT_EQ(0, m_number->GetPropertyCount()); // in the address space, not yet attached
    m_component.SetComponent(&m_component);
    EXPECT_EQ(13, m_number->GetPropertyCount());
    EXPECT_EQ(11, m_text->GetPropertyCount());
    EXPECT_STREQ("Line 1.Flow", TextProperty(m_number, PropertyIdItemID).GetString());
    EXPECT_STREQ("Line 1.[x.y].Name", TextProperty(m_text, PropertyIdItemID).GetString());
    EXPECT_STREQ("Name", TextProperty(m_text, PropertyIdItemName).GetString());

    CQELLeafBase* found = nullptr;
    ASSERT_EQ(S_OK, m_component.LookupLeaf("Line 1.[x.y].Name", TestLcid, found));
    EXPECT_EQ(m_text, found);

    m_component.SetComponent(nullptr);
    EXPECT_EQ(0, m_number->GetPropertyCount());
    EXPECT_EQ(0, m_text->GetPropertyCount());
    m_component.SetComponent(&m_component);
    EXPECT_EQ(13, m_number->GetPropertyCount());
}

INSTANTIATE_TEST_SUITE_P(EveryCollectionKind, TreeAttach, testing::ValuesIn(AllNodeCollectionTypes));
}
