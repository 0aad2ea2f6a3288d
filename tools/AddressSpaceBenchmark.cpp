// AddressSpaceBenchmark.exe: builds address spaces of 1,000, 10,000 and 100,000 leaves
// (100 leaves per branch, so up to 1,000 branches below the root) for every child
// collection kind, then looks every leaf up by its item ID, and prints the cost per
// added leaf and per lookup. A second series puts all leaves in one branch, for the
// kinds whose lookups are meant to stay flat however wide a branch grows.
// Not a test: it prints numbers. Exit code 1 when a lookup finds the wrong leaf.
//   AddressSpaceBenchmark.exe [largest leaf count]
#include "opcserver/runtime/NodeCollectionType.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELBranch.h"
#include "opcserver/runtime/QELLeafBase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int LeavesPerBranch = 100;
constexpr int DefaultLargestCount = 100000;
constexpr int SmallestCount = 1000;
constexpr int CountGrowth = 10;
constexpr LCID BenchmarkLcid = LOCALE_SYSTEM_DEFAULT;

const char* const KindNames[] = {"0 hash map (17 buckets)", "1 list", "2 sorted array", "3 map + sorted array"};

using Clock = std::chrono::steady_clock;

double NanosecondsSince(Clock::time_point start, int operations)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / operations;
}

// Visits 0..count-1 in a scrambled but fixed order, so sorted inserts land all over.
std::vector<int> ScrambledOrder(int count)
{
    std::vector<int> order(count);
    unsigned state = 12345;
    for (int i = 0; i < count; ++i)
        order[i] = i;
    for (int i = count - 1; i > 0; --i)
    {
        state = state * 1103515245u + 12345u;
        std::swap(order[i], order[(state >> 8) % static_cast<unsigned>(i + 1)]);
    }
    return order;
}

struct Figures
{
    double buildPerLeaf;
    double lookupPerLeaf;
    bool allFound;
};

Figures Measure(int kind, int leafCount, int leavesPerBranch)
{
    SetNodeCollectionType(kind);
    const int branchCount = (leafCount + leavesPerBranch - 1) / leavesPerBranch;
    CQELAddressSpace space;
    space.CreateRoot();
    CQELBranchBase* root = space.GetRoot();
    std::vector<CQELLeafBase*> leaves;
    leaves.reserve(leafCount);

    const Clock::time_point buildStart = Clock::now();
    std::vector<CQELBranch*> branches(branchCount);
    for (int b : ScrambledOrder(branchCount))
    {
        branches[b] = new CQELBranch(("Branch" + std::to_string(b)).c_str());
        root->AddBranch(branches[b]);
    }
    for (int i : ScrambledOrder(leafCount))
    {
        auto* leaf = new CQELLeafBase(("Leaf" + std::to_string(i)).c_str());
        branches[i / leavesPerBranch]->AddLeaf(leaf);
    }
    const double buildPerLeaf = NanosecondsSince(buildStart, leafCount);

    space.AttachRoot();
    for (CQELBranch* branch : branches)
    {
        POSITION position = nullptr;
        CQELLeafBase* leaf = nullptr;
        for (bool more = branch->GetFirstLeaf(position, leaf); more; more = branch->GetNextLeaf(position, leaf))
            leaves.push_back(leaf);
    }
    std::vector<CString> ids;
    ids.reserve(leaves.size());
    for (CQELLeafBase* leaf : leaves)
        ids.push_back(leaf->GetItemID(BenchmarkLcid));

    bool allFound = static_cast<int>(leaves.size()) == leafCount;
    const Clock::time_point lookupStart = Clock::now();
    for (size_t i = 0; i < ids.size(); ++i)
    {
        CQELLeafBase* found = nullptr;
        if (space.LookupLeaf(ids[i], BenchmarkLcid, found) != S_OK || found != leaves[i])
            allFound = false;
    }
    const double lookupPerLeaf = NanosecondsSince(lookupStart, leafCount);

    space.DetachRoot();
    space.DeleteRoot();
    return {buildPerLeaf, lookupPerLeaf, allFound};
}

bool RunSeries(const char* title, const std::vector<int>& kinds, int largest, bool oneBranch)
{
    std::printf("\n%s\n", title);
    std::printf("%-26s %10s %14s %14s\n", "kind", "leaves", "ns per add", "ns per lookup");
    bool ok = true;
    for (int kind : kinds)
        for (int count = SmallestCount; count <= largest; count *= CountGrowth)
        {
            const Figures figures = Measure(kind, count, oneBranch ? count : LeavesPerBranch);
            std::printf("%-26s %10d %14.0f %14.0f%s\n", KindNames[kind], count, figures.buildPerLeaf,
                        figures.lookupPerLeaf, figures.allFound ? "" : "  LOOKUP FAILED");
            ok = ok && figures.allFound;
        }
    return ok;
}
}

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::atoi(argv[1]) : DefaultLargestCount;
    if (largest < SmallestCount)
    {
        std::fprintf(stderr, "usage: AddressSpaceBenchmark.exe [largest leaf count >= %d]\n", SmallestCount);
        return 2;
    }
    const int previousKind = GetNodeCollectionType();
    bool ok = RunSeries("100 leaves per branch", {NodeCollectionHashMap, NodeCollectionList,
                                                  NodeCollectionSortedArray, NodeCollectionMapAndSortedArray},
                        largest, false);
    ok = RunSeries("all leaves in one branch", {NodeCollectionSortedArray, NodeCollectionMapAndSortedArray}, largest,
                   true) && ok;
    SetNodeCollectionType(previousKind);
    return ok ? 0 : 1;
}
