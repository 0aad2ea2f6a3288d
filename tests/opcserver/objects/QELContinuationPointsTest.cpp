// The continuation-point table: tokens good once, for their branch and tree only, unique
// across tables, and a bounded table that evicts its oldest entries.
#include "opcserver/objects/QELContinuationPoints.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// The table only stores these pointers and compares them, so made-up addresses can stand in for
// branches.
CQELBranchBase* const BranchA = reinterpret_cast<CQELBranchBase*>(0x1000);
CQELBranchBase* const BranchB = reinterpret_cast<CQELBranchBase*>(0x2000);

// Stores the integer in POSITION so the test can read the same number back from a taken entry.
CBrowseListPosition At(int list, INT_PTR place)
{
    CBrowseListPosition position;
    position.list = list;
    position.position = reinterpret_cast<POSITION>(place);
    position.started = true;
    return position;
}

TEST(QELContinuationPoints, ATokenIsGoodOnceForItsBranchAndTree)
{
    CQELContinuationPoints table;
    const CString token = table.Enter(BranchA, 7, At(CBrowseListPosition::BranchList, 42));
    CBrowseListPosition found;
    // Failed takes do not use up the token: the matching take that follows still succeeds.
    EXPECT_FALSE(table.Take(token, BranchB, 7, found)) << "another branch";
    EXPECT_FALSE(table.Take(token, BranchA, 8, found)) << "another tree";
    EXPECT_FALSE(table.Take("forged", BranchA, 7, found));
    ASSERT_TRUE(table.Take(token, BranchA, 7, found));
    EXPECT_EQ(CBrowseListPosition::BranchList, found.list);
    EXPECT_EQ(reinterpret_cast<POSITION>(42), found.position);
    EXPECT_FALSE(table.Take(token, BranchA, 7, found)) << "used up";
    EXPECT_EQ(0u, table.GetCount());
}

TEST(QELContinuationPoints, TheTableKeepsTheNewestThousandAndTokensAreNeverReissued)
{
    CQELContinuationPoints first;
    CQELContinuationPoints second;
    std::set<std::string> tokens;
    std::vector<CString> issued;
    // Each round enters into both tables. The 3000 distinct tokens show that no token repeats,
    // either within a table or across the two.
    for (int i = 0; i < 1500; ++i)
    {
        issued.push_back(first.Enter(BranchA, 1, At(CBrowseListPosition::LeafList, i + 1)));
        tokens.insert(static_cast<LPCSTR>(issued.back()));
        tokens.insert(static_cast<LPCSTR>(second.Enter(BranchA, 1, At(CBrowseListPosition::LeafList, i + 1))));
    }
    EXPECT_EQ(3000u, tokens.size());
    EXPECT_EQ(CQELContinuationPoints::Capacity, first.GetCount());
    CBrowseListPosition found;
    // With 1500 entered and Capacity kept, entries 0 to 499 were evicted. issued[500] is the
    // oldest entry left, and it was entered with place 501.
    EXPECT_FALSE(first.Take(issued[499], BranchA, 1, found)) << "evicted";
    ASSERT_TRUE(first.Take(issued[500], BranchA, 1, found));
    EXPECT_EQ(reinterpret_cast<POSITION>(501), found.position);
    EXPECT_TRUE(first.Take(issued[1499], BranchA, 1, found));
}
}
