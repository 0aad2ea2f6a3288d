/*
 * Exercises VariantChangeTypePlus and its type predicates against hand-built COM variants and safe
 * arrays. Each test builds a source VARIANT and converts it into a destination that often starts
 * with a sentinel value. It then checks the returned HRESULT and whether the destination was
 * replaced or left alone. Array cases build one-dimensional SAFEARRAYs with MakeVector and
 * ArrayVariant, fill them with PutNumbers and read results back with GetNumbers, so element width
 * and lower bound are checked along with the values. The option flags ask for digit text for
 * booleans and for dereferencing of by-reference sources, and the extra boolean arguments let
 * array conversion continue past a failing element and accept 64-bit source elements.
 */
#include "foundation/variant/VariantConversion.h"
#include "platform/ComVariant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// SafeArrayCreateVector returns null when creation fails; the array then belongs to the caller, or
// to the variant ArrayVariant attaches it to.
SAFEARRAY* MakeVector(VARTYPE type, LONG lowerBound, ULONG count)
{
    return SafeArrayCreateVector(type, lowerBound, count);
}

// Stores the numbers in a vector of 4- or 8-byte integers, from its lower bound 0.
void PutNumbers(SAFEARRAY* array, const std::vector<LONGLONG>& numbers)
{
    // Index i doubles as the SafeArrayPutElement index, which is valid only because the vectors
    // made here start at lower bound 0.
    for (LONG i = 0; i < static_cast<LONG>(numbers.size()); ++i)
    {
        LONGLONG wide = numbers[i];
        LONG narrow = static_cast<LONG>(numbers[i]);
        // The element size picks the copy passed in: an 8-byte VT_I8 array gets the LONGLONG, a
        // 4-byte VT_I4 or VT_INT array gets the truncated LONG; 0x7FFF0001 fits either.
        void* element = SafeArrayGetElemsize(array) == sizeof wide ? static_cast<void*>(&wide) : &narrow;
        // A failed ASSERT here returns only from this helper, not from the calling test.
        ASSERT_EQ(SafeArrayPutElement(array, &i, element), S_OK);
    }
}

std::vector<LONGLONG> GetNumbers(SAFEARRAY* array)
{
    std::vector<LONGLONG> numbers;
    LONG low = 0;
    // High starts below low, so if the bounds cannot be read the loop never runs and the result is
    // empty.
    LONG high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i)
    {
        LONGLONG wide = 0;
        LONG narrow = 0;
        // 4-byte elements, including VT_UI4 ones, are read as a signed LONG; the test values stay
        // below 0x80000000, so they compare equal after widening.
        const bool isWide = SafeArrayGetElemsize(array) == sizeof wide;
        SafeArrayGetElement(array, &i, isWide ? static_cast<void*>(&wide) : &narrow);
        numbers.push_back(isWide ? wide : narrow);
    }
    return numbers;
}

// Sets vt and parray directly, so the variant takes the array over without copying it and frees it
// when cleared.
CComVariant ArrayVariant(VARTYPE type, SAFEARRAY* array)
{
    CComVariant value;
    value.vt = VT_ARRAY | type;
    value.parray = array;
    return value;
}

TEST(VariantConversionTest, ScalarConversions)
{
    struct Case
    {
        const char* what;
        CComVariant source;
        ULONG options;
        VARTYPE target;
        HRESULT expected;
        const wchar_t* text; // expected BSTR result, or nullptr
    } cases[] = {
        {"bool true as digit", CComVariant(true), VariantBoolAsDigit, VT_BSTR, S_OK, L"1"},
        {"bool false as digit", CComVariant(false), VariantBoolAsDigit, VT_BSTR, S_OK, L"0"},
        {"int to text", CComVariant(42), 0, VT_BSTR, S_OK, L"42"},
        {"negative int to UI4", CComVariant(-1), 0, VT_UI4, DISP_E_OVERFLOW, nullptr},
        {"negative double to UI4", CComVariant(-0.4), 0, VT_UI4, DISP_E_OVERFLOW, nullptr},
        {"text to I4", CComVariant(L"x"), 0, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts as the I4 value 7 so a failing conversion can be seen to leave the destination
        // untouched.
        CComVariant destination(7);
        EXPECT_EQ(VariantChangeTypePlus(&destination, &c.source, c.options, c.target), c.expected);
        if (c.text)
        {
            ASSERT_EQ(destination.vt, VT_BSTR);
            EXPECT_STREQ(destination.bstrVal, c.text);
        }
        else if (c.expected == DISP_E_OVERFLOW)
        {
            EXPECT_EQ(destination.vt, VT_I4); // untouched
            EXPECT_EQ(destination.lVal, 7);
        }
    }
    // Without VariantBoolAsDigit a boolean goes through the system's own text conversion, which
    // gives something other than "1" for true.
    CComVariant plainBool(true);
    CComVariant systemText;
    EXPECT_EQ(VariantChangeTypePlus(&systemText, &plainBool, 0, VT_BSTR), S_OK);
    EXPECT_STRNE(systemText.bstrVal, L"1");
}

TEST(VariantConversionTest, SameTypeCopiesAndSameVariantConvertsInPlace)
{
    CComVariant source(L"text");
    CComVariant copy;
    EXPECT_EQ(VariantChangeTypePlus(&copy, &source, 0, VT_BSTR), S_OK);
    EXPECT_STREQ(copy.bstrVal, L"text");
    // A different pointer shows the BSTR was duplicated, so each variant frees its own string.
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    // Source and destination may be the same VARIANT even when the type stays the same.
    EXPECT_EQ(VariantChangeTypePlus(&source, &source, 0, VT_BSTR), S_OK);

    CComVariant value(12);
    // In place with a type change: the I4 12 becomes the R8 12.0.
    EXPECT_EQ(VariantChangeTypePlus(&value, &value, 0, VT_R8), S_OK);
    EXPECT_EQ(value.vt, VT_R8);
    EXPECT_EQ(value.dblVal, 12.0);
}

TEST(VariantConversionTest, ByReferenceSourceIsDereferenced)
{
    LONG number = 5;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &number;
    CComVariant destination;
    // VariantDereference makes the conversion follow plVal to the LONG 5; byRef stays a plain
    // VARIANT because it does not own number and must not be cleared.
    EXPECT_EQ(VariantChangeTypePlus(&destination, &byRef, VariantDereference, VT_BSTR), S_OK);
    EXPECT_STREQ(destination.bstrVal, L"5");
}

TEST(VariantConversionTest, ArraysElementByElement)
{
    // Lower bound 5, not 0, shows whether the result keeps the source's bounds.
    SAFEARRAY* shorts = MakeVector(VT_I2, 5, 3);
    for (LONG i = 0; i < 3; ++i)
    {
        SHORT value = static_cast<SHORT>(i + 1);
        LONG index = 5 + i;
        SafeArrayPutElement(shorts, &index, &value);
    }
    CComVariant source = ArrayVariant(VT_I2, shorts);
    CComVariant destination;
    // The I2 elements 1, 2, 3 at indices 5 to 7 become the R8 elements 1.0, 2.0, 3.0 at the same
    // indices.
    EXPECT_EQ(VariantChangeTypePlus(&destination, &source, 0, VT_ARRAY | VT_R8), S_OK);
    ASSERT_EQ(destination.vt, VT_ARRAY | VT_R8);
    LONG low = 0;
    SafeArrayGetLBound(destination.parray, 1, &low);
    EXPECT_EQ(low, 5);
    for (LONG i = 0; i < 3; ++i)
    {
        double value = 0;
        LONG index = 5 + i;
        SafeArrayGetElement(destination.parray, &index, &value);
        EXPECT_EQ(value, i + 1.0);
    }
    // In place: source and destination the same VARIANT.
    EXPECT_EQ(VariantChangeTypePlus(&source, &source, 0, VT_ARRAY | VT_I4), S_OK);
    EXPECT_EQ(source.vt, VT_ARRAY | VT_I4);
}

TEST(VariantConversionTest, ArrayElementErrorsWithAndWithoutContinue)
{
    SAFEARRAY* texts = MakeVector(VT_BSTR, 0, 2);
    LONG index = 0;
    BSTR one = SysAllocString(L"1"), x = SysAllocString(L"x");
    // SafeArrayPutElement stores its own copy of each BSTR, so the local strings are freed right
    // after.
    SafeArrayPutElement(texts, &index, one);
    index = 1;
    SafeArrayPutElement(texts, &index, x);
    SysFreeString(one);
    SysFreeString(x);
    CComVariant source = ArrayVariant(VT_BSTR, texts);

    CComVariant destination(9);
    // Without the continue flag the second element "x" fails, and the whole call reports the
    // mismatch, leaving the destination's I4 9 in place.
    EXPECT_EQ(VariantChangeTypePlus(&destination, &source, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(destination.vt, VT_I4);
    EXPECT_EQ(destination.lVal, 9);

    // The element failure is passed on as S_FALSE, not hidden behind S_OK.
    EXPECT_EQ(VariantChangeTypePlus(&destination, &source, 0, VT_ARRAY | VT_I4, true), S_FALSE);
    ASSERT_EQ(destination.vt, VT_ARRAY | VT_I4);
    LONG first = 0;
    index = 0;
    // The element before the failure still converts, "1" giving 1.
    SafeArrayGetElement(destination.parray, &index, &first);
    EXPECT_EQ(first, 1);
}

TEST(VariantConversionTest, ArrayTypeRules)
{
    struct Case
    {
        const char* what;
        VARTYPE sourceType;
        VARTYPE target;
        // Passed as the argument that permits 64-bit source elements; without it an I8 array is
        // refused with E_INVALIDARG.
        bool source64;
        HRESULT expected;
    } cases[] = {
        {"I8 without permission", VT_I8, VT_ARRAY | VT_I4, false, E_INVALIDARG},
        {"I8 with permission", VT_I8, VT_ARRAY | VT_I4, true, S_OK},
        {"INT to I4 copies", VT_INT, VT_ARRAY | VT_I4, false, S_OK},
        {"I4 to UI4", VT_I4, VT_ARRAY | VT_UI4, false, S_OK},
    };
    // Distinct, non-zero and wider than 16 bits: a conversion that copies the wrong
    // bytes or leaves an element out shows.
    const std::vector<LONGLONG> numbers = {7, 123456, 0x7FFF0001};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SAFEARRAY* array = MakeVector(c.sourceType, 0, static_cast<ULONG>(numbers.size()));
        PutNumbers(array, numbers);
        CComVariant source = ArrayVariant(c.sourceType, array);
        CComVariant destination;
        // The fifth argument false means no continuing past element errors.
        EXPECT_EQ(VariantChangeTypePlus(&destination, &source, 0, c.target, false, c.source64, false), c.expected);
        // Failing cases produce no array to inspect.
        if (c.expected != S_OK)
            continue;
        ASSERT_EQ(destination.vt, c.target);
        // Same values in the same order prove each element was copied at its full width, including
        // VT_INT to VT_I4 and VT_I4 to VT_UI4.
        EXPECT_EQ(GetNumbers(destination.parray), numbers);
    }
    // A by-reference array of VT_I4 to VT_ARRAY|VT_I4: the element pairs have the same type.
    SAFEARRAY* array = MakeVector(VT_I4, 0, 1);
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_ARRAY | VT_I4;
    byRef.pparray = &array;
    CComVariant destination;
    // Even with VariantDereference, this by-reference array is expected to be refused with
    // DISP_E_TYPEMISMATCH.
    EXPECT_EQ(VariantChangeTypePlus(&destination, &byRef, VariantDereference, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
    // byRef does not own the array, so it is destroyed here by hand.
    SafeArrayDestroy(array);
}

TEST(VariantConversionTest, TypeTests)
{
    struct Case
    {
        VARTYPE type;
        bool valid;
        bool numeric;
    } cases[] = {
        {VT_ARRAY | VT_R8, true, false}, {VT_I8, false, true},         {VT_VECTOR | VT_I2, false, false},
        {VT_BOOL, true, false},          {VT_DATE, true, false},       {VT_EMPTY, true, false},
        {VT_R4, true, true},             {VT_UINT, true, true},        {VT_RECORD, true, false},
        {VT_BYREF | VT_I4, true, false}, {VT_DECIMAL, true, true},     {VT_LPSTR, false, false},
    };
    // Validity and numeric kind are separate: VT_I8 counts as numeric but not valid, and VT_BOOL,
    // VT_DATE and by-reference types count as valid but not numeric.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(IsValidVariantType(c.type), c.valid);
        EXPECT_EQ(IsNumericVarType(c.type), c.numeric);
    }
    // VT_UI8 is a convertible element type only when 64-bit elements are permitted.
    EXPECT_TRUE(IsConvertibleElementType(VT_UI8, true));
    EXPECT_FALSE(IsConvertibleElementType(VT_UI8, false));
    LONGLONG wide = 0;
    ULONGLONG unsignedWide = 3;
    EXPECT_EQ(LongToLongLong(-2, &wide), S_OK);
    EXPECT_EQ(wide, -2);
    // -2 has no unsigned value, so the call reports overflow and leaves the output at 3.
    EXPECT_EQ(LongToULongLong(-2, &unsignedWide), DISP_E_OVERFLOW);
    EXPECT_EQ(unsignedWide, 3u);
}
} // namespace
