/*
 * Tests how VARIANT type codes are mapped to the forms accepted by automation and script clients,
 * and how single values and arrays are converted. Lookup tables give the expected answer for each
 * plain code 0 to 23, and the first test checks each code alone, with VT_ARRAY, and with VT_BYREF
 * added. Array helpers build vectors with chosen lower bounds, to show that converted arrays
 * restart at 0 and that elements are widened. A stub IDispatch counts its references, so the last
 * test can check that QueryInterfaceFromVariant leaves the count balanced.
 */
#include "foundation/variant/AutomationVariants.h"
#include "platform/ComVariant.h"
#include "platform/OleException.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
constexpr VARTYPE No = 0xFFFF; // the mapping refuses the type

// Per type code 0-23: the automation and the script mapping.
constexpr VARTYPE AutomationMap[24] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, No, 14, No,
                                       VT_I2, 17, VT_I4, VT_I8, 20, VT_DECIMAL, 22, VT_I8};
// In the script mapping, VT_ERROR and the 64-bit and unsigned 32-bit codes become VT_R8, VT_I1
// becomes VT_I2, and VT_INT becomes VT_I4. The automation mapping widens VT_I1 to VT_I2, VT_UI2 to
// VT_I4, VT_UI4 and VT_UINT to VT_I8, and VT_UI8 to VT_DECIMAL.
constexpr VARTYPE ScriptMap[24] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, VT_R8, 11, 12, No, 14, No,
                                   VT_I2, 17, VT_I4, VT_R8, VT_R8, VT_R8, VT_I4, VT_R8};
// The basic set matches the automation set except for codes 20 and 22, which only the full
// automation set accepts.
constexpr bool Automation[24] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0};
constexpr bool Basic[24] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};

// Folds the success flag and the output into one value, so a refusal compares equal to No in the
// tables.
VARTYPE ToAutomation(VARTYPE type)
{
    VARTYPE out = 0;
    return MapToAutomationType(type, &out) ? out : No;
}

VARTYPE ToScript(VARTYPE type, bool keepElementType)
{
    VARTYPE out = 0;
    return MapToScriptType(type, &out, keepElementType) ? out : No;
}

// Adds the VT_ARRAY or VT_BYREF flags to a mapped element type while passing a refusal through
// unchanged.
VARTYPE WithBits(VARTYPE mapped, VARTYPE bits)
{
    return mapped == No ? No : static_cast<VARTYPE>(mapped | bits);
}

// The rules checked for every code: VT_BYREF alone is always refused, VT_ARRAY with or without
// VT_BYREF follows the element type, and a by-reference array mapped for script without
// keepElementType becomes a by-reference array of VARIANTs.
TEST(AutomationVariantsTest, TypeTestsAndMapsOverEveryPlainType)
{
    for (VARTYPE type = 0; type <= 23; ++type)
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(IsAutomationType(type), Automation[type]);
        EXPECT_EQ(IsBasicAutomationType(type), Basic[type]);
        EXPECT_EQ(IsAutomationType(VT_ARRAY | type), Automation[type]);
        EXPECT_EQ(IsBasicAutomationType(VT_ARRAY | VT_BYREF | type), Basic[type]);
        EXPECT_FALSE(IsAutomationType(VT_BYREF | type));
        EXPECT_FALSE(IsBasicAutomationType(VT_BYREF | type));

        EXPECT_EQ(ToAutomation(type), AutomationMap[type]);
        EXPECT_EQ(ToAutomation(VT_ARRAY | type), WithBits(AutomationMap[type], VT_ARRAY));
        EXPECT_EQ(ToAutomation(VT_ARRAY | VT_BYREF | type), WithBits(AutomationMap[type], VT_ARRAY | VT_BYREF));
        EXPECT_EQ(ToAutomation(VT_BYREF | type), No);

        EXPECT_EQ(ToScript(type, false), ScriptMap[type]);
        EXPECT_EQ(ToScript(VT_ARRAY | type, true), WithBits(ScriptMap[type], VT_ARRAY));
        EXPECT_EQ(ToScript(VT_ARRAY | VT_BYREF | type, false),
                  ScriptMap[type] == No ? No : VT_ARRAY | VT_BYREF | VT_VARIANT);
        EXPECT_EQ(ToScript(VT_BYREF | type, true), No);
    }
    VARTYPE out = 0;
    EXPECT_FALSE(IsAutomationType(24));
    // VT_RECORD is refused even when the element type is kept.
    EXPECT_FALSE(MapToScriptType(VT_RECORD, &out, true));
}

// A new vector in a VARIANT that owns it, filled from raw element bytes.
template <class T>
CComVariant MakeArray(VARTYPE elementType, LONG lowerBound, std::initializer_list<T> values)
{
    CComVariant variant;
    variant.vt = VT_ARRAY | elementType;
    // vt and parray are set directly, so the CComVariant owns the new vector and frees it when it
    // is destroyed.
    variant.parray = SafeArrayCreateVector(elementType, lowerBound, static_cast<ULONG>(values.size()));
    T* data = nullptr;
    // EXPECT is used instead of ASSERT because this function returns a value.
    EXPECT_EQ(SafeArrayAccessData(variant.parray, reinterpret_cast<void**>(&data)), S_OK);
    for (const T& value : values)
        *data++ = value;
    SafeArrayUnaccessData(variant.parray);
    return variant;
}

LONG LowerBound(const VARIANT& variant)
{
    LONG lower = -1;
    SafeArrayGetLBound(variant.parray, 1, &lower);
    return lower;
}

TEST(AutomationVariantsTest, MakeRows)
{
    const CComVariant unsignedShorts = MakeArray<USHORT>(VT_UI2, 1, {7, 65535});
    CComVariant automation;
    // The unsigned shorts start at lower bound 1. The result is a 0-based VT_I4 array in which
    // 65535 keeps its value, so index 1 reads the second element.
    ASSERT_EQ(MakeAutomationVariant(&automation, &unsignedShorts, false), S_OK);
    EXPECT_EQ(automation.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(LowerBound(automation), 0);
    LONG second = 0;
    LONG index = 1;
    SafeArrayGetElement(automation.parray, &index, &second);
    EXPECT_EQ(second, 65535);

    const CComVariant wide = MakeArray<LONGLONG>(VT_I8, 3, {5, -2});
    CComVariant script;
    // A 64-bit vector starting at 3 becomes a 0-based array of VARIANTs, each holding a VT_R8.
    ASSERT_EQ(MakeScriptVariant(&script, &wide, true, false), S_OK);
    ASSERT_EQ(script.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(LowerBound(script), 0);
    VARIANT* elements = nullptr;
    ASSERT_EQ(SafeArrayAccessData(script.parray, reinterpret_cast<void**>(&elements)), S_OK);
    EXPECT_EQ(elements[0].vt, VT_R8);
    EXPECT_EQ(elements[1].dblVal, -2.0);
    SafeArrayUnaccessData(script.parray);

    const CComVariant shorts = MakeArray<SHORT>(VT_I2, 2, {1});
    CComVariant kept;
    ASSERT_EQ(MakeScriptVariant(&kept, &shorts, false, true), S_OK);
    EXPECT_EQ(kept.vt, VT_ARRAY | VT_I2);
    EXPECT_EQ(LowerBound(kept), 0);

    // 4000000000 exceeds the largest signed 32-bit value, so the VT_UI4 variant must widen to
    // VT_I8, here with the source and destination being the same variant.
    CComVariant value(4000000000ul);
    ASSERT_EQ(MakeAutomationVariant(&value, &value, false), S_OK); // in place
    EXPECT_EQ(value.vt, VT_I8);
    EXPECT_EQ(value.llVal, 4000000000ll);

    // VT_UNKNOWN is refused by both mappings (the No at code 13), so both conversions report a
    // type mismatch; null destination or source pointers give E_POINTER.
    CComVariant unknown(static_cast<IUnknown*>(nullptr));
    CComVariant out;
    EXPECT_EQ(MakeScriptVariant(&out, &unknown, false, false), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(MakeAutomationVariant(&out, &unknown, false), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(MakeAutomationVariant(nullptr, &unknown, false), E_POINTER);
    EXPECT_EQ(MakeScriptVariant(&out, nullptr, false, false), E_POINTER);
}

// The vector holds a VT_UNKNOWN, a VT_UI4 and the VT_I1 made from a char. S_FALSE means an element
// failed but the others were still converted.
TEST(AutomationVariantsTest, AFailingElementDoesNotStopTheWalk)
{
    CComVariant array;
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    LONG index = 0;
    CComVariant unknown(static_cast<IUnknown*>(nullptr));
    CComVariant unsignedLong(7ul);
    CComVariant signedByte('x');
    SafeArrayPutElement(array.parray, &index, &unknown);
    index = 1;
    SafeArrayPutElement(array.parray, &index, &unsignedLong);
    index = 2;
    SafeArrayPutElement(array.parray, &index, &signedByte);

    EXPECT_EQ(MakeScriptVariantArray(array.parray, false), S_FALSE);
    VARIANT* elements = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&elements)), S_OK);
    EXPECT_EQ(elements[0].vt, VT_UNKNOWN);
    EXPECT_EQ(elements[1].vt, VT_R8);
    EXPECT_EQ(elements[2].vt, VT_I2);
    SafeArrayUnaccessData(array.parray);
    // The second walk also meets the unconvertible VT_UNKNOWN, so it again reports S_FALSE.
    EXPECT_EQ(MakeAutomationVariantArray(array.parray, false), S_FALSE);
    EXPECT_EQ(MakeAutomationVariantArray(nullptr, false), E_POINTER);

    const CComVariant notVariants = MakeArray<LONG>(VT_I4, 0, {1, 2});
    // Only arrays of VARIANTs can be converted in place element by element; a VT_I4 array gives
    // E_INVALIDARG.
    EXPECT_EQ(MakeScriptVariantArray(notVariants.parray, false), E_INVALIDARG);
}

TEST(AutomationVariantsTest, DereferenceVariant)
{
    LONG five = 5;
    // A plain VARIANT is used because it must not own or free the local it points to.
    VARIANT reference;
    reference.vt = VT_BYREF | VT_I4;
    reference.plVal = &five;
    // The pointed-to value is copied in and the VT_BYREF flag is dropped; a variant that is not by
    // reference is left as it is.
    ASSERT_EQ(DereferenceVariant(&reference), S_OK);
    EXPECT_EQ(reference.vt, VT_I4);
    EXPECT_EQ(reference.lVal, 5);
    CComVariant plain(L"text");
    EXPECT_EQ(DereferenceVariant(&plain), S_OK);
    EXPECT_EQ(plain.vt, VT_BSTR);
    EXPECT_EQ(DereferenceVariant(nullptr), E_POINTER);
}

// The least IDispatch: answers QueryInterface, counts its references.
class CStubDispatch : public IDispatch
{
public:
    // Starts at 1 for the stack object's own reference. Release never deletes, because the object
    // lives on the stack.
    std::atomic<ULONG> references{1};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        // As COM requires, an unsupported interface clears the output before returning
        // E_NOINTERFACE.
        if (iid != IID_IUnknown && iid != IID_IDispatch)
        {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

TEST(AutomationVariantsTest, QueryInterfaceFromVariant)
{
    CStubDispatch object;
    {
        // The holder takes a reference to the object and gives it back at the end of the block.
        CComVariant holder(static_cast<IDispatch*>(&object));
        void* out = nullptr;
        ASSERT_EQ(QueryInterfaceFromVariant(&holder, IID_IDispatch, &out), S_OK);
        EXPECT_EQ(out, static_cast<IDispatch*>(&object));
        // Releases the reference that the successful query added.
        static_cast<IDispatch*>(out)->Release();
        // out is preset to a non-null value so the test can show that a failed query clears it.
        out = &object;
        EXPECT_EQ(QueryInterfaceFromVariant(&holder, IID_IStream, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    // Back to 1 means the holder, the successful query and the failed query all left the count
    // balanced.
    EXPECT_EQ(object.references, 1u);

    CComVariant none(static_cast<IDispatch*>(nullptr));
    void* out = &object;
    // A null IDispatch gives E_NOINTERFACE and a cleared output instead of a call through a null
    // pointer.
    EXPECT_EQ(QueryInterfaceFromVariant(&none, IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    CComVariant number(5);
    out = &object;
    EXPECT_TRUE(FAILED(QueryInterfaceFromVariant(&number, IID_IDispatch, &out)));
    EXPECT_EQ(out, nullptr);
    // A null variant or a null output pointer throws COleException instead of returning an error
    // code.
    EXPECT_THROW(QueryInterfaceFromVariant(nullptr, IID_IDispatch, &out), COleException);
    EXPECT_THROW(QueryInterfaceFromVariant(&number, IID_IDispatch, nullptr), COleException);
}
} // namespace
