/*
 * Checks the platform's dynamic arrays through their public calls. CArray of int covers indexing,
 * growth steps, sizing, insertion and removal. CStringArray covers elements added from the array
 * itself and copying. CTypedPtrArray over CPtrArray covers typed pointers and run-time class data.
 * Contents turns an array into a std::vector, so each case compares the whole contents at once.
 */
#include "platform/Array.h"

#include "platform/PtrArray.h"
#include "platform/StringArray.h"
#include "platform/TypedPtrArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
template <class Array>
std::vector<int> Contents(const Array& array)
{
    return std::vector<int>(array.GetData(), array.GetData() + array.GetSize());
}

using IntArray = CArray<int, int>;

TEST(Array, AddsAndAccessesElements)
{
    IntArray array;
    EXPECT_TRUE(array.IsEmpty());
    EXPECT_EQ(array.GetUpperBound(), -1);
    EXPECT_EQ(array.Add(10), 0);
    EXPECT_EQ(array.Add(20), 1);
    array[1] += 1;
    array.ElementAt(0) = 11;
    array.SetAt(0, array.GetAt(0) + 1);
    EXPECT_EQ(Contents(array), (std::vector<int>{12, 21}));
    EXPECT_EQ(array.GetCount(), 2);
    EXPECT_EQ(array.GetUpperBound(), 1);
    EXPECT_THROW(array.GetAt(2), CInvalidArgException);
    EXPECT_THROW(array.SetAt(-1, 0), CInvalidArgException);
}

// SetSize(0, 64) sets a grow step of 64. The block taken at the first Add must hold all 64 values,
// so GetData must not move before the 65th.
TEST(Array, GrowsByTheGivenStepWithoutMovingInBetween)
{
    IntArray array;
    array.SetSize(0, 64);
    array.Add(0);
    const int* data = array.GetData();
    for (int value = 1; value < 64; ++value)
        array.Add(value);
    EXPECT_EQ(array.GetData(), data);
    EXPECT_EQ(array.GetSize(), 64);

    for (int value = 64; value < 10000; ++value)
        array.Add(value);
    for (int index = 0; index < 10000; ++index)
        ASSERT_EQ(array[index], index);
}

TEST(Array, SetSizeValueInitialisesAndShrinks)
{
    IntArray array;
    array.SetSize(3);
    EXPECT_EQ(Contents(array), (std::vector<int>{0, 0, 0}));
    // SetAtGrow past the end grows the array and fills the gap, here indices 3 and 4, with 0.
    array.SetAtGrow(5, 7);
    EXPECT_EQ(Contents(array), (std::vector<int>{0, 0, 0, 0, 0, 7}));
    array.SetSize(2);
    EXPECT_EQ(array.GetSize(), 2);
    EXPECT_THROW(array.SetSize(-1), CInvalidArgException);
}

TEST(Array, InsertsAndRemoves)
{
    struct Case
    {
        const char* name;
        void (*edit)(IntArray& array);
        std::vector<int> expected;
    };
    // Each case edits a fresh {1, 2, 3}. The self cases pass the array as its own source. Append
    // returns the index of its first new element, 3.
    const Case cases[] = {
        {"insert front", [](IntArray& a) { a.InsertAt(0, 9); }, {9, 1, 2, 3}},
        {"insert twice", [](IntArray& a) { a.InsertAt(1, 9, 2); }, {1, 9, 9, 2, 3}},
        {"insert at end", [](IntArray& a) { a.InsertAt(3, 9); }, {1, 2, 3, 9}},
        {"insert beyond", [](IntArray& a) { a.InsertAt(4, 9); }, {1, 2, 3, 0, 9}},
        {"remove one", [](IntArray& a) { a.RemoveAt(1); }, {1, 3}},
        {"remove two", [](IntArray& a) { a.RemoveAt(0, 2); }, {3}},
        {"append itself", [](IntArray& a) { EXPECT_EQ(a.Append(a), 3); }, {1, 2, 3, 1, 2, 3}},
        {"insert itself", [](IntArray& a) { a.InsertAt(1, &a); }, {1, 1, 2, 3, 2, 3}},
        {"copy itself", [](IntArray& a) { a.Copy(a); }, {1, 2, 3}},
        {"remove all", [](IntArray& a) { a.RemoveAll(); }, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IntArray array;
        for (const int value : {1, 2, 3})
            array.Add(value);
        c.edit(array);
        EXPECT_EQ(Contents(array), c.expected);
    }
    // RemoveAt beyond the size, by count or by index, throws rather than clamping.
    IntArray array;
    array.Add(1);
    EXPECT_THROW(array.RemoveAt(0, 2), CInvalidArgException);
    EXPECT_THROW(array.RemoveAt(1), CInvalidArgException);
}

TEST(Array, AddOfOwnElementSurvivesGrowth)
{
    CStringArray texts;
    texts.Add(CString('x', 300));
    // texts[0] refers into the array's own block, which growth may replace. Every copy must still
    // come out whole.
    for (int round = 0; round < 50; ++round)
        texts.Add(texts[0]);
    for (INT_PTR index = 0; index < texts.GetSize(); ++index)
        ASSERT_EQ(texts[index], CString('x', 300));
    // Inserts 100 copies of the last element at the front, so 51 elements plus 100 give 151.
    texts.InsertAt(0, texts[texts.GetUpperBound()], 100);
    EXPECT_EQ(texts.GetSize(), 151);
    EXPECT_EQ(texts[0], CString('x', 300));
}

TEST(Array, CopiesAndAppendsOtherArrays)
{
    CStringArray source;
    source.Add("a");
    source.Add("b");
    CStringArray target;
    target.Add("old");
    target.Copy(source);
    EXPECT_EQ(target.GetSize(), 2);
    EXPECT_EQ(target.Append(source), 2);
    EXPECT_EQ(target[3], "b");
    EXPECT_TRUE(target.IsKindOf(RUNTIME_CLASS(CStringArray)));
}

struct Node : public virtual CObject
{
    int id = 0;
};

// Node pointers go in and come out as Node* without casts. The array also reports CPtrArray as its
// run-time class.
TEST(TypedPtrArray, StoresTypedPointers)
{
    Node nodes[3];
    CTypedPtrArray<CPtrArray, Node*> array;
    array.Add(&nodes[0]);
    array.Add(&nodes[2]);
    array.InsertAt(1, &nodes[1]);
    for (INT_PTR index = 0; index < 3; ++index)
        EXPECT_EQ(array[index], &nodes[index]);
    array.SetAt(0, &nodes[2]);
    EXPECT_EQ(array.GetAt(0), &nodes[2]);
    EXPECT_TRUE(array.IsKindOf(RUNTIME_CLASS(CPtrArray)));
}
} // namespace
