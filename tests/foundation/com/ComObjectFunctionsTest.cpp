/*
 * Tests the COM object helpers: a reference-count probe, two interface-query functions that must
 * agree entry by entry, and GUID formatting. The query cases run against an HGLOBAL stream, which
 * the test expects to answer IUnknown and IStream but not IPersist or IDispatch.
 */
#include "foundation/com/ComObjectFunctions.h"
#include "platform/ComPtr.h"
#include "platform/OleException.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Counts references and answers only IUnknown; lives on the stack.
class CCountedObject : public IUnknown
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown))
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    // Never deletes, since the object lives on the stack; it returns the count after the
    // decrement.
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }

    ULONG m_references = 1;
};

TEST(ComObjectFunctionsTest, RefCountProbeLeavesTheCountAlone)
{
    CCountedObject object;
    // The probe reports the current count and, as the next checks show, leaves it as it found it.
    EXPECT_EQ(GetComRefCount(&object), 1u);
    object.AddRef();
    EXPECT_EQ(GetComRefCount(&object), 2u);
    EXPECT_EQ(object.m_references, 2u);
    EXPECT_THROW(GetComRefCount(nullptr), COleException);
}

TEST(ComObjectFunctionsTest, QueriesInterfacesPerEntry)
{
    CComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    struct Case
    {
        const char* name;
        std::vector<const IID*> iids;
        HRESULT expected;
    } cases[] = {
        {"all supported", {&IID_IUnknown, &IID_IStream}, S_OK},
        {"one missing", {&IID_IStream, &IID_IPersist}, S_FALSE},
        {"none supported", {&IID_IPersist, &IID_IDispatch}, E_NOINTERFACE},
        {"no entries", {}, S_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both functions run the same cases and must agree on the overall result and on every
        // entry.
        for (auto query : {QueryMultipleInterfaces, QueryInterfacesOneByOne})
        {
            std::vector<MULTI_QI> entries;
            for (const IID* iid : c.iids)
                entries.push_back({iid, reinterpret_cast<IUnknown*>(1), E_UNEXPECTED});
            EXPECT_EQ(query(stream, static_cast<ULONG>(entries.size()), entries.data()), c.expected);
            for (MULTI_QI& entry : entries)
            {
                const bool supported = IsEqualIID(*entry.pIID, IID_IUnknown) || IsEqualIID(*entry.pIID, IID_IStream);
                EXPECT_EQ(entry.hr, supported ? S_OK : E_NOINTERFACE);
                EXPECT_EQ(entry.pItf != nullptr, supported);
                if (entry.pItf)
                    entry.pItf->Release();
            }
        }
    }
    EXPECT_THROW(QueryMultipleInterfaces(nullptr, 0, nullptr), COleException);
}

TEST(ComObjectFunctionsTest, StringFromGuidGivesTheRegistryForm)
{
    const GUID guid = {0x7e40a1c3, 0x2b8f, 0x4d95, {0xa6, 0xc0, 0x1f, 0x93, 0xe8, 0xb2, 0x7d, 0x44}};
    // The text is upper-case hex in braces, the form used for registry key names.
    EXPECT_EQ(StringFromGuid(guid), "{7E40A1C3-2B8F-4D95-A6C0-1F93E8B27D44}");
    EXPECT_EQ(StringFromGuid(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}
} // namespace
