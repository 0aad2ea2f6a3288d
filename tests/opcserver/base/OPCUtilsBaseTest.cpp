/*
 * Checks the quality and equality helpers through table-driven gtest cases. Each quality row
 * states what the four quality tests return and whether ClearValueIfBad empties a BSTR value;
 * ClearBadValues and ClearBadItemStates are then checked for applying the same rule per item and
 * for turning S_FALSE item errors into S_OK. The IsEqualVariant tests compare direct values,
 * arrays and arrays held by reference, and expect a COleException carrying E_FAIL for the types
 * they refuse.
 */
#include "opcserver/base/OPCUtilsBase.h"

#include "foundation/variant/SafeArray.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "platform/OleException.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

TEST(QualityRules, Table)
{
    // One row of expectations for a quality word: whether ClearValueIfBad leaves the value in
    // place, and which category, if any, the quality falls into.
    struct Case
    {
        WORD quality;
        bool keepsValue, bad, good, uncertain;
    };
    // Read down the rows: the top two bits of the low byte decide the category (0x00 to 0x3F bad,
    // 0x40 to 0x7F uncertain, 0xC0 and 0xDB good, 0x80 none of the three). The high byte is
    // ignored, since 0x0100 behaves like 0x00 and 0x01C0 like 0xC0. Among bad qualities only 0x14
    // to 0x17 keep their value, while 0x10 and 0x18 next to them are cleared.
    const Case cases[] = {
        {0x00, false, true, false, false},  {0x04, false, true, false, false},
        {0x08, false, true, false, false},  {0x0C, false, true, false, false},
        {0x10, false, true, false, false},  {0x14, true, true, false, false},
        {0x15, true, true, false, false},   {0x16, true, true, false, false},
        {0x17, true, true, false, false},   {0x18, false, true, false, false},
        {0x1C, false, true, false, false},  {0x3F, false, true, false, false},
        {0x40, true, false, false, true},   {0x7F, true, false, false, true},
        {0x80, true, false, false, false},  {0xC0, true, false, true, false},
        {0xDB, true, false, true, false},   {0x0100, false, true, false, false},
        {0x01C0, true, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "quality 0x" << std::hex << c.quality);
        EXPECT_EQ(QualityKeepsValue(c.quality), c.keepsValue);
        EXPECT_EQ(IsQualityBad(c.quality), c.bad);
        EXPECT_EQ(IsQualityGood(c.quality), c.good);
        EXPECT_EQ(IsQualityUncertain(c.quality), c.uncertain);
        // A fresh BSTR for each row, so a row that clears its value cannot affect the next. The
        // call returns S_OK whether or not it clears.
        CComVariant value(L"v");
        EXPECT_EQ(ClearValueIfBad(c.quality, &value), S_OK);
        EXPECT_EQ(value.vt, c.keepsValue ? VT_BSTR : VT_EMPTY);
    }
    // A null value pointer is refused by exception, even with quality 0, which would otherwise ask
    // for clearing.
    EXPECT_THROW(ClearValueIfBad(0, nullptr), CInvalidArgException);
}

// The first argument is 0 in every row. Only S_FALSE is changed, into S_OK; S_OK, E_FAIL and the
// other failure code pass through untouched.
TEST(QualityRules, NormalizeItemError)
{
    const struct
    {
        HRESULT in, out;
    } cases[] = {{S_FALSE, S_OK}, {S_OK, S_OK}, {E_FAIL, E_FAIL}, {static_cast<HRESULT>(0xC0040007), static_cast<HRESULT>(0xC0040007)}};
    for (const auto& c : cases)
    {
        HRESULT error = c.in;
        NormalizeItemError(0, &error);
        EXPECT_EQ(error, c.out);
    }
}

TEST(QualityRules, ClearBadValuesAndItemStates)
{
    // Three items: good with S_FALSE, bad 0x18 with E_FAIL, and bad 0x14, which keeps its value.
    // Only the second value is emptied, S_FALSE becomes S_OK, and E_FAIL stays.
    WORD qualities[] = {0xC0, 0x18, 0x14};
    CComVariant values[] = {CComVariant(1), CComVariant(2), CComVariant(3)};
    HRESULT errors[] = {S_FALSE, E_FAIL, S_OK};
    ClearBadValues(3, qualities, values, errors);
    EXPECT_EQ(values[0].vt, VT_I4);
    EXPECT_EQ(values[1].vt, VT_EMPTY);
    EXPECT_EQ(values[2].vt, VT_I4);
    EXPECT_EQ(errors[0], S_OK);
    EXPECT_EQ(errors[1], E_FAIL);
    EXPECT_EQ(errors[2], S_OK);

    // Zeroed states with only the type set to VT_I4, so clearing the bad 0x08 state has no payload
    // to release. The uncertain 0x40 state keeps its value, and its S_FALSE becomes S_OK.
    OPCITEMSTATE states[2] = {};
    states[0].wQuality = 0x08;
    states[0].vDataValue.vt = VT_I4;
    states[1].wQuality = 0x40;
    states[1].vDataValue.vt = VT_I4;
    HRESULT stateErrors[] = {S_OK, S_FALSE};
    ClearBadItemStates(2, states, stateErrors);
    EXPECT_EQ(states[0].vDataValue.vt, VT_EMPTY);
    EXPECT_EQ(states[1].vDataValue.vt, VT_I4);
    EXPECT_EQ(stateErrors[1], S_OK);

    // A count of zero accepts null arrays, while a non-zero count with a missing array throws
    // CInvalidArgException.
    EXPECT_NO_THROW(ClearBadValues(0, nullptr, nullptr, nullptr));
    EXPECT_NO_THROW(ClearBadItemStates(0, nullptr, nullptr));
    EXPECT_THROW(ClearBadValues(1, qualities, nullptr, errors), CInvalidArgException);
    EXPECT_THROW(ClearBadItemStates(1, states, nullptr), CInvalidArgException);
}

namespace
{
// Sets vt first and then lets the callback write the matching union member. This covers types that
// have no CComVariant constructor here, such as VT_CY, VT_ERROR, VT_INT and VT_NULL.
CComVariant Typed(VARTYPE type, std::function<void(VARIANT&)> fill)
{
    CComVariant v;
    v.vt = type;
    fill(v);
    return v;
}

// A positive VT_DECIMAL with a 64-bit mantissa and zero high part. Decimal(10, 1) is 1.0 and
// Decimal(100, 2) is 1.00.
CComVariant Decimal(ULONGLONG lo, BYTE scale)
{
    CComVariant v;
    v.decVal.Lo64 = lo;
    v.decVal.Hi32 = 0;
    v.decVal.scale = scale;
    v.decVal.sign = 0;
    v.vt = VT_DECIMAL;
    return v;
}

// Copies each element into a zero-based VT_I4 vector, then detaches the array into the returned
// variant, which owns it from then on.
CComVariant I4Vector(std::initializer_list<LONG> values)
{
    CSafeArray array;
    array.CreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
    LONG index = 0;
    for (LONG value : values)
        array.PutElementAt(index++, &value);
    CComVariant v;
    array.DetachToVariant(&v);
    return v;
}
} // namespace

TEST(IsEqualVariant, TypesUnderOleAut)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        CComVariant a, b;
        bool equal;
    };
    // The rows require the same type for equality (i4 against i2 fails), compare strings
    // case-sensitively, and treat decimals of different scale as different even when the numbers
    // are equal. Arrays must match in length and in every element.
    const Case cases[] = {
        {"empty", CComVariant(), CComVariant(), true},
        {"null", Typed(VT_NULL, [](VARIANT&) {}), Typed(VT_NULL, [](VARIANT&) {}), true},
        {"i2", CComVariant(static_cast<short>(-3)), CComVariant(static_cast<short>(-3)), true},
        {"i2 differs", CComVariant(static_cast<short>(3)), CComVariant(static_cast<short>(4)), false},
        {"i4 vs i2", CComVariant(5), CComVariant(static_cast<short>(5)), false},
        {"i4", CComVariant(123456), CComVariant(123456), true},
        {"r4", CComVariant(1.25f), CComVariant(1.25f), true},
        {"r8", CComVariant(2.5), CComVariant(2.5), true},
        {"r8 differs", CComVariant(2.5), CComVariant(2.25), false},
        {"cy", Typed(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 12345; }),
         Typed(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 12345; }), true},
        {"cy differs", Typed(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 1; }),
         Typed(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 2; }), false},
        {"date", CComVariant(45000.5, VT_DATE), CComVariant(45000.5, VT_DATE), true},
        {"date nan", CComVariant(nan, VT_DATE), CComVariant(nan, VT_DATE), false},
        {"bstr", CComVariant(L"abc"), CComVariant(L"abc"), true},
        {"bstr case", CComVariant(L"abc"), CComVariant(L"ABC"), false},
        {"error", Typed(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; }),
         Typed(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; }), true},
        {"bool", CComVariant(true), CComVariant(true), true},
        {"bool differs", CComVariant(true), CComVariant(false), false},
        {"decimal", Decimal(10, 1), Decimal(10, 1), true},
        {"decimal 1.0 vs 1.00", Decimal(10, 1), Decimal(100, 2), false},
        {"i1", CComVariant('x'), CComVariant('x'), true},
        {"i1 differs", CComVariant('x'), CComVariant('y'), false},
        {"ui1", CComVariant(static_cast<BYTE>(200)), CComVariant(static_cast<BYTE>(200)), true},
        {"ui2", CComVariant(static_cast<unsigned short>(60000)), CComVariant(static_cast<unsigned short>(60000)), true},
        {"ui4", CComVariant(4000000000u), CComVariant(4000000000u), true},
        {"ui4 differs", CComVariant(4000000000u), CComVariant(4000000001u), false},
        {"i8", CComVariant(static_cast<LONGLONG>(-1) << 40), CComVariant(static_cast<LONGLONG>(-1) << 40), true},
        {"ui8", CComVariant(~0ULL), CComVariant(~0ULL), true},
        {"ui8 differs", CComVariant(~0ULL), CComVariant(~1ULL), false},
        {"int", Typed(VT_INT, [](VARIANT& v) { v.intVal = -9; }), Typed(VT_INT, [](VARIANT& v) { v.intVal = -9; }), true},
        {"uint", Typed(VT_UINT, [](VARIANT& v) { v.uintVal = 9; }), Typed(VT_UINT, [](VARIANT& v) { v.uintVal = 8; }), false},
        {"array", I4Vector({1, 2, 3}), I4Vector({1, 2, 3}), true},
        {"array differs", I4Vector({1, 2, 3}), I4Vector({1, 2, 4}), false},
        {"array length", I4Vector({1, 2}), I4Vector({1, 2, 3}), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsEqualVariant(c.a, c.b), c.equal);
        // Every value must also equal itself, even the NaN date, whose two separately built copies
        // compare unequal.
        EXPECT_TRUE(IsEqualVariant(c.a, c.a));
    }
}

TEST(IsEqualVariant, ArraysByReferenceCompareTheArraysTheyPointTo)
{
    // Distinct arrays, so equality cannot come from comparing the pointers.
    CComVariant first = I4Vector({1, 2, 3});
    CComVariant same = I4Vector({1, 2, 3});
    CComVariant other = I4Vector({1, 2, 4});
    // Points a VT_BYREF | VT_ARRAY | VT_I4 variant at a SAFEARRAY* slot. The variant owns nothing
    // and is never cleared; the arrays stay owned by first, same and other.
    const auto byReference = [](SAFEARRAY** array) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BYREF | VT_ARRAY | VT_I4;
        v.pparray = array;
        return v;
    };
    // Two distinct null slots: references to no array equal each other but not a reference to an
    // actual array.
    SAFEARRAY* none = nullptr;
    SAFEARRAY* alsoNone = nullptr;
    const struct
    {
        const char* name;
        VARIANT a, b;
        bool equal;
    } cases[] = {
        {"equal elements", byReference(&first.parray), byReference(&same.parray), true},
        {"different elements", byReference(&first.parray), byReference(&other.parray), false},
        {"by reference against direct", byReference(&first.parray), same, false},
        {"both refer to no array", byReference(&none), byReference(&alsoNone), true},
        {"one refers to no array", byReference(&first.parray), byReference(&none), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsEqualVariant(c.a, c.b), c.equal);
        // Both argument orders are checked, since a by-reference value against a direct one or a
        // null reference must fail from either side.
        EXPECT_EQ(IsEqualVariant(c.b, c.a), c.equal);
    }
}

TEST(IsEqualVariant, RefusedTypesThrow)
{
    // VT_VARIANT, type number 15, VT_RECORD and a by-reference scalar are refused, unlike the
    // by-reference arrays above.
    for (VARTYPE type : {VARTYPE(VT_VARIANT), VARTYPE(15), VARTYPE(VT_RECORD), VARTYPE(VT_BYREF | VT_I4)})
    {
        SCOPED_TRACE(type);
        VARIANT a, b;
        VariantInit(&a);
        VariantInit(&b);
        a.vt = b.vt = type;
        try
        {
            IsEqualVariant(a, b);
            // Returning normally is a failure, and any exception other than COleException escapes
            // the catch and fails the test too.
            ADD_FAILURE() << "no exception";
        }
        catch (COleException& e)
        {
            EXPECT_EQ(e.m_sc, E_FAIL);
        }
    }
}
