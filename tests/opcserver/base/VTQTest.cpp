/*
 * Unit tests for CVTQ, a record of a VARIANT value, a FILETIME timestamp and a quality word.
 * Construction, copying, Assign, Set and SetValue must each give the record its own copy of the
 * variant, and equality needs all three parts to match, the VARTYPE included. A VariantCopy
 * failure comes out as a COleException carrying the SCODE. The in-place accessors Value,
 * QualityRef and TimeStampRef edit fields directly, and Clear returns a record to the
 * default-constructed state.
 */
#include "opcserver/base/VTQ.h"

#include "foundation/time/FileTime.h"
#include "opcserver/base/OPCUtilsBase.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "platform/OleException.h"

#include <gtest/gtest.h>


namespace
{
// A fixed nonzero timestamp, so equality checks can tell it apart from NullFileTime.
const FILETIME SomeTime = UInt64ToFileTime(0x01D9000012345678ULL);

// A VARIANT whose VARTYPE VariantCopy refuses.
VARIANT BadTypeVariant()
{
    VARIANT v;
    VariantInit(&v);
    // Only the type is set and no payload, so nothing but the type check makes the copy fail.
    v.vt = 0x7F;
    return v;
}
} // namespace

TEST(VTQ, DefaultRecordIsCleared)
{
    const CVTQ record;
    EXPECT_EQ(record.GetValue().vt, VT_EMPTY);
    // A default record has a zero timestamp as well as an empty value and quality 0.
    EXPECT_EQ(FileTimeToUInt64(record.GetTimeStamp()), 0u);
    EXPECT_EQ(record.GetQuality(), 0);
    EXPECT_TRUE(record == CVTQ());
}

TEST(VTQ, ConstructorsCopyTheValue)
{
    CComVariant text(L"abc");
    const CVTQ record(text, SomeTime, 0xC0);
    // Changing the source after construction shows that the record holds its own BSTR rather than
    // referring to the caller's.
    text = L"changed";
    ASSERT_EQ(record.GetValue().vt, VT_BSTR);
    EXPECT_STREQ(record.GetValue().bstrVal, L"abc");
    const CVTQ copy(record);
    // The BSTR pointers differ, so the copy constructor duplicated the string, while == still
    // compares by content.
    EXPECT_NE(copy.GetValue().bstrVal, record.GetValue().bstrVal);
    EXPECT_TRUE(copy == record);
}

TEST(VTQ, EqualityComparesValueTimeAndQuality)
{
    const CVTQ base(CComVariant(5), SomeTime, 0xC0);
    EXPECT_TRUE(base == CVTQ(CComVariant(5), SomeTime, 0xC0));
    EXPECT_FALSE(base == CVTQ(CComVariant(6), SomeTime, 0xC0));
    EXPECT_FALSE(base == CVTQ(CComVariant(5), NullFileTime, 0xC0));
    EXPECT_FALSE(base == CVTQ(CComVariant(5), SomeTime, 0x40));
    // The same number 5, but as VT_I2 instead of VT_I4: equality also needs matching types.
    EXPECT_FALSE(base == CVTQ(CComVariant(static_cast<short>(5)), SomeTime, 0xC0));
}

TEST(VTQ, AssignAndSetValueAreSafeOnThemselves)
{
    CVTQ record(CComVariant(L"keep"), SomeTime, 0x40);
    // Self-assignment must not release the BSTR before reading it, or the value would be lost.
    record.Assign(record);
    ASSERT_EQ(record.GetValue().vt, VT_BSTR);
    EXPECT_STREQ(record.GetValue().bstrVal, L"keep");
    // SetValue gets a reference to the record's own variant; the string must survive and the
    // quality must stay untouched.
    record.SetValue(record.GetValue());
    EXPECT_STREQ(record.GetValue().bstrVal, L"keep");
    EXPECT_EQ(record.GetQuality(), 0x40);

    CVTQ other;
    other = record;
    EXPECT_TRUE(other == record);
    other.Set(CComVariant(1.5), NullFileTime, 0xC0);
    EXPECT_EQ(other.GetValue().vt, VT_R8);
    EXPECT_EQ(other.GetQuality(), 0xC0);
}

TEST(VTQ, CopyValueToClearsTheTargetAndIgnoresNull)
{
    const CVTQ record(CComVariant(L"value"), SomeTime, 0xC0);
    CComVariant target(L"old");
    record.CopyValueTo(&target);
    ASSERT_EQ(target.vt, VT_BSTR);
    EXPECT_STREQ(target.bstrVal, L"value");
    EXPECT_NE(target.bstrVal, record.GetValue().bstrVal);
    EXPECT_NO_THROW(record.CopyValueTo(nullptr));
}

TEST(VTQ, FailedCopyThrowsAndLeavesTheRecordUsable)
{
    const VARIANT bad = BadTypeVariant();
    try
    {
        CVTQ record(bad, SomeTime, 0xC0);
        FAIL() << "no exception";
    }
    catch (COleException& e)
    {
        // The constructor throws, and m_sc carries the VariantCopy result DISP_E_BADVARTYPE.
        EXPECT_EQ(e.m_sc, DISP_E_BADVARTYPE);
    }
    CVTQ record(CComVariant(7), SomeTime, 0xC0);
    EXPECT_THROW(record.SetValue(bad), COleException);
    EXPECT_EQ(record.GetValue().vt, VT_I4); // the failure stayed in the temporary
}

TEST(VTQ, ClearAndClearValueIfBad)
{
    CVTQ record(CComVariant(L"x"), SomeTime, 0x18);
    // With quality 0x18, ClearValueIfBad empties the value but keeps the quality, and returns
    // S_OK.
    EXPECT_EQ(record.ClearValueIfBad(), S_OK);
    EXPECT_EQ(record.GetValue().vt, VT_EMPTY);
    EXPECT_EQ(record.GetQuality(), 0x18);

    record.Set(CComVariant(3), SomeTime, 0xC0);
    record.Value().lVal = 4; // the in-place form
    EXPECT_EQ(record.GetValue().lVal, 4);
    record.QualityRef() = 0x40;
    record.TimeStampRef() = NullFileTime;
    EXPECT_EQ(record.GetQuality(), 0x40);
    // Clear resets value, timestamp and quality, so the record then equals a default-constructed
    // one.
    EXPECT_EQ(record.Clear(), S_OK);
    EXPECT_TRUE(record == CVTQ());
}
