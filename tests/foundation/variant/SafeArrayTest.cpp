/*
 * Tests CSafeArray, a holder of a SAFEARRAY pointer with a flag that says whether it owns the
 * array. It covers creation, Detach (which keeps the pointer but drops ownership), borrowed arrays
 * that outlive their holder, and broken preconditions that raise CInvalidArgException. It also
 * checks how locks affect Destroy and RedimVector, element counts and byte sizes, copies, and
 * equality. Equality compares shape, element size and raw bytes, except that BSTR elements are
 * compared by content.
 */
#include "foundation/variant/SafeArray.h"
#include "platform/ComBSTR.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"

#include "tests/foundation/variant/SafeArrayFill.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Builds a VT_VARIANT vector whose elements each hold a BSTR, so it can be compared against BSTR
// vectors.
void FillVariantTexts(CSafeArray& array, const std::vector<const wchar_t*>& texts)
{
    ASSERT_TRUE(array.CreateVector(VT_VARIANT, 0, static_cast<ULONG>(texts.size())));
    for (size_t i = 0; i < texts.size(); ++i)
    {
        CComVariant value(texts[i]);
        ASSERT_EQ(array.PutElementAt(static_cast<LONG>(i), &value), S_OK);
    }
}

TEST(SafeArrayTest, BuildsAnArrayThatOutlivesTheHolderAfterDetach)
{
    SAFEARRAY* detached = nullptr;
    {
        CSafeArray limits;
        EXPECT_TRUE(limits.IsOwner());
        ASSERT_TRUE(limits.CreateVector(VT_R8, 0, 2));
        double low = -10.5;
        double high = 99.25;
        EXPECT_EQ(limits.PutElementAt(0, &low), S_OK);
        EXPECT_EQ(limits.PutElementAt(1, &high), S_OK);
        detached = limits.Detach();
        EXPECT_FALSE(limits.IsOwner());
        EXPECT_EQ(limits.GetSafeArray(), detached);
        // Still pointing at the array: it cannot be refilled.
        EXPECT_THROW(limits.CreateVector(VT_R8, 0, 1), CInvalidArgException);
    }
    // The second holder takes ownership of the detached array.
    CSafeArray owner(detached, true);
    LONG lower = -1;
    LONG upper = -1;
    EXPECT_EQ(owner.GetLowerBound(&lower), S_OK);
    EXPECT_EQ(owner.GetUpperBound(&upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 1);
    double values[2] = {};
    EXPECT_EQ(owner.GetElementAt(0, &values[0]), S_OK);
    EXPECT_EQ(owner.GetElementAt(1, &values[1]), S_OK);
    EXPECT_EQ(values[0], -10.5);
    EXPECT_EQ(values[1], 99.25);
}

TEST(SafeArrayTest, BrokenPreconditionsRaise)
{
    struct Case
    {
        const char* name;
        std::function<void(CSafeArray&)> action;
    } cases[] = {
        {"Attach NULL", [](CSafeArray& a) { a.Attach(nullptr, true); }},
        {"GetDim of empty", [](CSafeArray& a) { a.GetDim(); }},
        {"Destroy of empty", [](CSafeArray& a) { a.Destroy(); }},
        {"Detach of empty", [](CSafeArray& a) { a.Detach(); }},
        {"AccessData of empty", [](CSafeArray& a) { void* data; a.AccessData(&data); }},
        {"Create twice", [](CSafeArray& a) { a.CreateVector(VT_I4, 0, 1); a.CreateVector(VT_I4, 0, 1); }},
        {"Detach twice", [](CSafeArray& a) { a.CreateVector(VT_I4, 0, 1); a.Detach(); a.Detach(); }},
        {"bound of a matrix",
         [](CSafeArray& a) {
             SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
             a.Create(VT_I4, 2, bounds);
             LONG bound;
             a.GetLowerBound(&bound);
         }},
        {"compare with empty", [](CSafeArray& a) { a.CreateVector(VT_I4, 0, 1); (void)(a == CSafeArray()); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSafeArray array;
        EXPECT_THROW(c.action(array), CInvalidArgException);
        // After "Detach twice", the holder still points at an array it no longer owns, so the test
        // frees it here.
        if (array.IsAttached() && !array.IsOwner())
            SafeArrayDestroy(array.GetSafeArray());
    }
    // A null pointer is refused even when the holder would not own it.
    EXPECT_THROW(CSafeArray(nullptr, false), CInvalidArgException);
}

TEST(SafeArrayTest, DestroyEmptiesTheHolderAndALockedArrayStays)
{
    CSafeArray array;
    ASSERT_TRUE(array.CreateVector(VT_I4, 0, 3));
    void* data = nullptr;
    ASSERT_EQ(array.AccessData(&data), S_OK);
    // A locked array cannot be destroyed, and the holder stays attached to it.
    EXPECT_EQ(array.Destroy(), DISP_E_ARRAYISLOCKED);
    EXPECT_TRUE(array.IsAttached());
    ASSERT_EQ(array.UnaccessData(), S_OK);
    EXPECT_EQ(array.Destroy(), S_OK);
    EXPECT_FALSE(array.IsAttached());
    // A successful Destroy empties the holder and restores ownership, so a new vector can be
    // created.
    EXPECT_TRUE(array.IsOwner());
    EXPECT_TRUE(array.CreateVector(VT_I4, 0, 1));
}

TEST(SafeArrayTest, BorrowedArrayIsLeftAlive)
{
    SAFEARRAY* raw = SafeArrayCreateVector(VT_I4, 0, 2);
    ASSERT_NE(raw, nullptr);
    {
        CSafeArray borrowed(raw, false);
        EXPECT_EQ(borrowed.GetDim(), 1u);
    }
    CSafeArray owner(raw, true);
    EXPECT_EQ(owner.GetElementCount(), 2u);
}

TEST(SafeArrayTest, DetachToVariantHandsOverTheArray)
{
    CSafeArray array;
    FillVector(array, VT_I4, 1, {5, 6});
    CComVariant value;
    // The variant takes the array while the holder keeps the pointer without owning it. Because
    // the lower bound is 1, index 2 reads the second value, 6.
    ASSERT_EQ(array.DetachToVariant(&value), S_OK);
    EXPECT_EQ(value.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(value.parray, array.GetSafeArray());
    EXPECT_FALSE(array.IsOwner());
    LONG index = 2;
    LONG element = 0;
    EXPECT_EQ(SafeArrayGetElement(value.parray, &index, &element), S_OK);
    EXPECT_EQ(element, 6);
}

TEST(SafeArrayTest, ElementCountsAndSizes)
{
    // A 2 × 3 array of 2-byte VT_I2 gives 6 elements and 12 bytes.
    SAFEARRAYBOUND matrix[2] = {{2, 0}, {3, 1}};
    CSafeArray twoByThree;
    ASSERT_TRUE(twoByThree.Create(VT_I2, 2, matrix));
    EXPECT_FALSE(twoByThree.IsVector());
    EXPECT_EQ(twoByThree.GetElementCount(), 6u);
    EXPECT_EQ(twoByThree.GetByteSize(), 12u);

    CSafeArray none;
    ASSERT_TRUE(none.CreateVector(VT_R8, 4, 0));
    EXPECT_TRUE(none.IsVector());
    EXPECT_EQ(none.GetElementCount(), 0u);

    // A SAFEARRAY with no dimensions counts as one element of cbElements bytes. It lives on the
    // stack, so the holder only borrows it.
    SAFEARRAY scalar = {};
    scalar.cbElements = 4;
    CSafeArray noDimensions(&scalar, false);
    EXPECT_EQ(noDimensions.GetElementCount(), 1u);
    EXPECT_EQ(noDimensions.GetByteSize(), 4u);
}

TEST(SafeArrayTest, RedimCopyAndLocks)
{
    CSafeArray array;
    FillVector(array, VT_I4, 0, {1, 2});
    // A count of 5 from lower bound 0 gives an upper bound of 4.
    EXPECT_EQ(array.RedimVector(0, 5), S_OK);
    LONG upper = 0;
    EXPECT_EQ(array.GetUpperBound(&upper), S_OK);
    EXPECT_EQ(upper, 4);
    EXPECT_EQ(array.Lock(), S_OK);
    EXPECT_EQ(array.RedimVector(0, 1), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(array.Unlock(), S_OK);
    // A second Unlock finds no lock left and returns E_UNEXPECTED.
    EXPECT_EQ(array.Unlock(), E_UNEXPECTED);

    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(array.Copy(&raw), S_OK);
    CSafeArray copy(raw, true);
    EXPECT_TRUE(copy == array);
    LONG index = 1;
    LONG* element = nullptr;
    ASSERT_EQ(copy.PtrOfIndex(&index, reinterpret_cast<void**>(&element)), S_OK);
    *element = 42;
    EXPECT_FALSE(copy == array);
    EXPECT_EQ(copy.CopyData(array.GetSafeArray()), S_OK);
    EXPECT_TRUE(copy == array);
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(copy.GetVartype(&type), S_OK);
    EXPECT_EQ(type, VT_I4);
}

// Every case is compared in both directions, because equality must be symmetric. VT_I4 and VT_UI4
// vectors with the same bytes are equal, which shows the element type itself is not compared.
// BSTRs are compared by content, and a NULL BSTR equals an empty one. VARIANT elements are
// compared as raw bytes, so two VARIANTs holding equal text in separate allocations differ.
TEST(SafeArrayTest, Comparison)
{
    using Fill = std::function<void(CSafeArray&)>;
    struct Case
    {
        const char* name;
        Fill left;
        Fill right;
        bool equal;
    } cases[] = {
        {"same integers", [](CSafeArray& a) { FillVector(a, VT_I4, 0, {1, 2, 3}); },
         [](CSafeArray& a) { FillVector(a, VT_I4, 0, {1, 2, 3}); }, true},
        {"one integer differs", [](CSafeArray& a) { FillVector(a, VT_I4, 0, {1, 2, 3}); },
         [](CSafeArray& a) { FillVector(a, VT_I4, 0, {1, 2, 4}); }, false},
        {"lower bounds differ", [](CSafeArray& a) { FillVector(a, VT_I4, 0, {1, 2}); },
         [](CSafeArray& a) { FillVector(a, VT_I4, 1, {1, 2}); }, false},
        {"lengths differ", [](CSafeArray& a) { FillVector(a, VT_I4, 0, {1, 2}); },
         [](CSafeArray& a) { FillVector(a, VT_I4, 0, {1, 2, 3}); }, false},
        {"VT_I4 and VT_UI4 with the same bytes", [](CSafeArray& a) { FillVector(a, VT_I4, 0, {7, -1}); },
         [](CSafeArray& a) { FillVector(a, VT_UI4, 0, {7, -1}); }, true},
        {"element sizes differ", [](CSafeArray& a) { FillVector(a, VT_I4, 0, {}); },
         [](CSafeArray& a) { a.CreateVector(VT_I2, 0, 0); }, false},
        {"empty vectors", [](CSafeArray& a) { FillVector(a, VT_I4, 3, {}); },
         [](CSafeArray& a) { FillVector(a, VT_I4, 3, {}); }, true},
        {"texts in separate allocations", [](CSafeArray& a) { FillTexts(a, {L"Flow", L"Energy"}); },
         [](CSafeArray& a) { FillTexts(a, {L"Flow", L"Energy"}); }, true},
        {"NULL text equals empty text", [](CSafeArray& a) { FillTexts(a, {nullptr, L"x"}); },
         [](CSafeArray& a) { FillTexts(a, {L"", L"x"}); }, true},
        {"texts differ", [](CSafeArray& a) { FillTexts(a, {L"Flow"}); },
         [](CSafeArray& a) { FillTexts(a, {L"Flaw"}); }, false},
        {"text is a prefix", [](CSafeArray& a) { FillTexts(a, {L"Flow"}); },
         [](CSafeArray& a) { FillTexts(a, {L"Flo"}); }, false},
        {"VARIANTs compare raw", [](CSafeArray& a) { FillVariantTexts(a, {L"Flow"}); },
         [](CSafeArray& a) { FillVariantTexts(a, {L"Flow"}); }, false},
        {"texts against VARIANTs", [](CSafeArray& a) { FillTexts(a, {L"Flow"}); },
         [](CSafeArray& a) { FillVariantTexts(a, {L"Flow"}); }, false},
        {"matrix shapes differ",
         [](CSafeArray& a) { SAFEARRAYBOUND b[2] = {{2, 0}, {3, 0}}; a.Create(VT_I4, 2, b); },
         [](CSafeArray& a) { SAFEARRAYBOUND b[2] = {{3, 0}, {2, 0}}; a.Create(VT_I4, 2, b); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSafeArray left;
        CSafeArray right;
        c.left(left);
        c.right(right);
        EXPECT_EQ(left == right, c.equal);
        EXPECT_EQ(right == left, c.equal);
    }
}
} // namespace
