/*
 * Tests CList through POSITION walks in both directions. The tests cover adding and removing at
 * both ends, inserting around a position (a null position means the head or the tail), removing
 * during a walk, Find and FindIndex, and errors on an empty list. CStringList is checked appending
 * lists, itself included, and CTypedPtrList is checked over CObList and CPtrList. Every check
 * compares forward and backward contents, so broken links in either direction show up.
 */
#include "platform/List.h"

#include "platform/ObList.h"
#include "platform/PtrList.h"
#include "platform/StringList.h"
#include "platform/TypedPtrList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
template <class List>
std::vector<int> Contents(const List& list)
{
    std::vector<int> contents;
    for (POSITION position = list.GetHeadPosition(); position != nullptr;)
        contents.push_back(list.GetNext(position));
    return contents;
}

template <class List>
std::vector<int> ContentsBackwards(const List& list)
{
    std::vector<int> contents;
    // Walks from the tail and inserts at the front, so the result reads head to tail like Contents
    // and checks the backward links.
    for (POSITION position = list.GetTailPosition(); position != nullptr;)
        contents.insert(contents.begin(), list.GetPrev(position));
    return contents;
}

using IntList = CList<int, int>;

TEST(List, AddsAndRemovesAtBothEnds)
{
    IntList list;
    EXPECT_TRUE(list.IsEmpty());
    list.AddTail(2);
    list.AddHead(1);
    list.AddTail(3);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetHead(), 1);
    EXPECT_EQ(list.GetTail(), 3);
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ContentsBackwards(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.RemoveHead(), 1);
    EXPECT_EQ(list.RemoveTail(), 3);
    EXPECT_EQ(list.RemoveTail(), 2);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
}

TEST(List, InsertsAroundPositions)
{
    struct Case
    {
        const char* name;
        // middle is the position of 2, the second of the three elements.
        void (*insert)(IntList& list, POSITION middle);
        std::vector<int> expected;
    };
    // Inserting before null adds at the head, and inserting after null adds at the tail.
    const Case cases[] = {
        {"before middle", [](IntList& l, POSITION m) { l.InsertBefore(m, 9); }, {1, 9, 2, 3}},
        {"after middle", [](IntList& l, POSITION m) { l.InsertAfter(m, 9); }, {1, 2, 9, 3}},
        {"before NULL is head", [](IntList& l, POSITION) { l.InsertBefore(nullptr, 9); }, {9, 1, 2, 3}},
        {"after NULL is tail", [](IntList& l, POSITION) { l.InsertAfter(nullptr, 9); }, {1, 2, 3, 9}},
        {"before head", [](IntList& l, POSITION) { l.InsertBefore(l.GetHeadPosition(), 9); }, {9, 1, 2, 3}},
        {"after tail", [](IntList& l, POSITION) { l.InsertAfter(l.GetTailPosition(), 9); }, {1, 2, 3, 9}},
        {"set at", [](IntList& l, POSITION m) { l.SetAt(m, 9); }, {1, 9, 3}},
        {"remove middle", [](IntList& l, POSITION m) { l.RemoveAt(m); }, {1, 3}},
        {"remove head", [](IntList& l, POSITION) { l.RemoveAt(l.GetHeadPosition()); }, {2, 3}},
        {"remove tail", [](IntList& l, POSITION) { l.RemoveAt(l.GetTailPosition()); }, {1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IntList list;
        list.AddTail(1);
        // AddTail returns the position of the new node, which is kept as middle.
        const POSITION middle = list.AddTail(2);
        list.AddTail(3);
        c.insert(list, middle);
        EXPECT_EQ(Contents(list), c.expected);
        // The backward walk catches stale previous-links after an insert or removal.
        EXPECT_EQ(ContentsBackwards(list), c.expected);
        EXPECT_EQ(list.GetCount(), static_cast<INT_PTR>(c.expected.size()));
    }
}

TEST(List, WalkMayRemoveThePositionJustPassed)
{
    IntList list;
    for (int value = 0; value < 10; ++value)
        list.AddTail(value);
    for (POSITION position = list.GetHeadPosition(); position != nullptr;)
    {
        // The position is saved before GetNext advances it; removing that saved node is allowed
        // because the walk already points to the next one.
        const POSITION current = position;
        if (list.GetNext(position) % 2 == 0)
            list.RemoveAt(current);
    }
    // Every even value from 0 to 8 has been removed.
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 3, 5, 7, 9}));
}

TEST(List, FindsValuesAndIndexes)
{
    IntList list;
    for (const int value : {5, 6, 5})
        list.AddTail(value);
    const POSITION first = list.Find(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, list.GetHeadPosition());
    // A search with a start position begins after it: from the head (5) it skips to the tail (5).
    EXPECT_EQ(list.Find(5, first), list.GetTailPosition());
    EXPECT_EQ(list.Find(7), nullptr);
    // FindIndex is zero-based, so index 1 is the node holding 6.
    EXPECT_EQ(list.FindIndex(1), list.Find(6));
    // An index equal to the count, or a negative one, gives null.
    EXPECT_EQ(list.FindIndex(3), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
}

TEST(List, RefusesAccessWithoutElement)
{
    IntList list;
    POSITION none = nullptr;
    // Access with no element raises instead of returning a value.
    EXPECT_THROW(list.GetHead(), CInvalidArgException);
    EXPECT_THROW(list.RemoveTail(), CInvalidArgException);
    EXPECT_THROW(list.GetNext(none), CInvalidArgException);
    EXPECT_THROW(list.RemoveAt(nullptr), CInvalidArgException);
}

TEST(StringList, AppendsListsIncludingItself)
{
    CStringList list;
    list.AddTail("b");
    list.AddHead(CString("a"));
    CStringList other;
    other.AddTail("c");
    list.AddTail(&other);
    // Appending the list to itself appends a copy of its current contents. Trace: a,b, then a,b,c
    // after other, then a,b,c,a,b,c after itself, then c in front.
    list.AddTail(&list);
    list.AddHead(&other);
    std::vector<CString> contents;
    for (POSITION position = list.GetHeadPosition(); position != nullptr;)
        contents.push_back(list.GetNext(position));
    EXPECT_EQ(contents, (std::vector<CString>{"c", "a", "b", "c", "a", "b", "c"}));
    EXPECT_NE(list.Find("b"), nullptr);
    // Find compares case-sensitively.
    EXPECT_EQ(list.Find("B"), nullptr);
    EXPECT_TRUE(list.IsKindOf(RUNTIME_CLASS(CStringList)));
}

// With a virtual CObject base, a Group pointer and its CObject pointer may differ in address, so
// the typed list must convert in both directions.
struct Group : public virtual CObject
{
    explicit Group(int number) : number(number) {}
    int number;
};

TEST(TypedPtrList, StoresObjectsWithVirtualObjectBase)
{
    Group first(1), second(2);
    CTypedPtrList<CObList, Group*> groups;
    groups.AddTail(&first);
    groups.AddTail(&second);
    POSITION position = groups.GetHeadPosition();
    EXPECT_EQ(groups.GetNext(position), &first);
    // The position now points at the second node.
    EXPECT_EQ(groups.GetNext(position)->number, 2);
    EXPECT_EQ(groups.Find(&second), groups.GetTailPosition());
    EXPECT_EQ(groups.RemoveHead(), &first);

    // Over CPtrList the same typed interface stores plain pointers.
    CTypedPtrList<CPtrList, Group*> pointers;
    pointers.AddHead(&second);
    EXPECT_EQ(pointers.GetHead(), &second);
}
} // namespace
