// The branch "Browse" of the test address space, for the browse tests in process and
// through OpcFixtureServer.exe:
//
// Browse
//   Mixed:  leaves L1, X; branches X {Child}, B2 (empty)
//   Empty:  nothing;  Two: leaves A1, A2;  Three: leaves T1, T2, T3
//   Tree:   a, B {b, C {c}}, D {d}
//   Hidden: leaf Shown1, hidden leaf HiddenLeaf, hidden branch HiddenBranch {Under1}
//   Odd:    leaf "a.b[c]\d"
//   D1 {D2 {... D22 {Deep}}}
//   Many:   generatedLeaves leaves "L<n>", directly or in branches "B<n>" of 100 each
//           (absent for 0)
#pragma once

#include "opcserver/runtime/QELBranch.h"
#include "opcserver/runtime/QELLeaf.h"

#include <initializer_list>
#include <string>

namespace OpcFixture
{
inline constexpr char BrowseBranchName[] = "Browse";
inline constexpr int BrowseChainDepth = 22;
inline constexpr unsigned GeneratedLeavesPerBranch = 100;

inline CQELBranchBase* AddBrowseBranch(CQELBranchBase* parent, LPCSTR name)
{
    CQELBranch* branch = new CQELBranch(name);
    parent->AddBranch(branch);
    return branch;
}

inline void AddBrowseLeaves(CQELBranchBase* parent, std::initializer_list<LPCSTR> names)
{
    for (LPCSTR name : names)
        parent->AddLeaf(new CQELLeaf(name));
}

inline void AddBrowseTree(CQELBranchBase* root, unsigned generatedLeaves = 0, bool generatedInBranches = false)
{
    CQELBranchBase* browse = AddBrowseBranch(root, BrowseBranchName);
    CQELBranchBase* mixed = AddBrowseBranch(browse, "Mixed");
    AddBrowseLeaves(mixed, {"L1", "X"});
    AddBrowseLeaves(AddBrowseBranch(mixed, "X"), {"Child"});
    AddBrowseBranch(mixed, "B2");
    AddBrowseBranch(browse, "Empty");
    AddBrowseLeaves(AddBrowseBranch(browse, "Two"), {"A1", "A2"});
    AddBrowseLeaves(AddBrowseBranch(browse, "Three"), {"T1", "T2", "T3"});
    CQELBranchBase* tree = AddBrowseBranch(browse, "Tree");
    AddBrowseLeaves(tree, {"a"});
    CQELBranchBase* b = AddBrowseBranch(tree, "B");
    AddBrowseLeaves(b, {"b"});
    AddBrowseLeaves(AddBrowseBranch(b, "C"), {"c"});
    AddBrowseLeaves(AddBrowseBranch(tree, "D"), {"d"});
    CQELBranchBase* hidden = AddBrowseBranch(browse, "Hidden");
    AddBrowseLeaves(hidden, {"Shown1", "HiddenLeaf"});
    hidden->GetLeaf("HiddenLeaf")->SetVisible(false);
    CQELBranchBase* hiddenBranch = AddBrowseBranch(hidden, "HiddenBranch");
    hiddenBranch->SetVisible(false);
    AddBrowseLeaves(hiddenBranch, {"Under1"});
    AddBrowseLeaves(AddBrowseBranch(browse, "Odd"), {"a.b[c]\\d"});
    CQELBranchBase* chain = browse;
    for (int depth = 1; depth <= BrowseChainDepth; ++depth)
        chain = AddBrowseBranch(chain, ("D" + std::to_string(depth)).c_str());
    AddBrowseLeaves(chain, {"Deep"});
    if (generatedLeaves == 0)
        return;
    CQELBranchBase* many = AddBrowseBranch(browse, "Many");
    CQELBranchBase* target = many;
    for (unsigned n = 0; n < generatedLeaves; ++n)
    {
        if (generatedInBranches && n % GeneratedLeavesPerBranch == 0)
            target = AddBrowseBranch(many, ("B" + std::to_string(n / GeneratedLeavesPerBranch)).c_str());
        // Appended: a sorted collection sorts once, on first walk, not at every add.
        target->AddLeaf(new CQELLeaf(("L" + std::to_string(n)).c_str()), true);
    }
}
} // namespace OpcFixture
