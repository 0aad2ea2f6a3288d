/*
 * Checks that CParented runs its overridable hooks around each parent change, in their order, and
 * that calls through the mix-in base reach the overrides. Child logs each hook as hook(old
 * parent)@current parent. In that entry, first reads A, any other parent reads B, null reads a
 * dash, and a true flag appends a plus sign. One vector comparison therefore checks both the order
 * and the parent each hook sees.
 */
#include "platform/Parented.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Parent : public virtual CObject
{
};

// Records the hooks in the order they fire, with the parent each one sees.
class Child : public CParented<Parent, Parent*>
{
public:
    void OnParentChanged(Parent* oldParent, bool flag) override
    {
        log.push_back(Entry("changed", oldParent) + (flag ? "+" : ""));
    }
    void OnParentSet() override { log.push_back(Entry("set", nullptr)); }
    void OnParentRemoving() override { log.push_back(Entry("removing", nullptr)); }

    std::string Entry(const char* hook, Parent* oldParent) const
    {
        return std::string(hook) + "(" + Name(oldParent) + ")@" + Name(GetParent());
    }
    std::string Name(Parent* parent) const { return parent == nullptr ? "-" : parent == first ? "A" : "B"; }

    Parent* first = nullptr;
    std::vector<std::string> log;
};

TEST(Parented, OverriddenHooksFireOnSetAndRemove)
{
    Parent a, b;
    Child child;
    child.first = &a;
    EXPECT_EQ(child.GetParent(), nullptr);

    child.SetParent(&a, true);
    // Going from no parent to A, changed fires before set, and both already see A as current.
    EXPECT_EQ(child.log, (std::vector<std::string>{"changed(-)@A+", "set(-)@A"}));

    child.log.clear();
    child.SetParent(&a);
    // Setting the parent it already has fires no hook at all.
    EXPECT_TRUE(child.log.empty());

    child.SetParent(&b);
    EXPECT_EQ(child.log, (std::vector<std::string>{"changed(A)@B", "set(-)@B"}));

    child.log.clear();
    child.SetParent(nullptr);
    // On removal, removing fires while B is still current, and changed fires after the parent is
    // cleared, with B as the old parent.
    EXPECT_EQ(child.log, (std::vector<std::string>{"removing(-)@B", "changed(B)@-"}));
    EXPECT_EQ(child.GetParent(), nullptr);
}

TEST(Parented, HooksAreVirtualThroughTheMixIn)
{
    Parent a;
    Child child;
    CParented<Parent, Parent*>& mixIn = child;
    // StoreParent changes the parent without firing any hook.
    mixIn.StoreParent(&a);
    EXPECT_TRUE(child.log.empty());
    mixIn.OnParentRemoving();
    mixIn.OnParentChanged(nullptr, false);
    mixIn.OnParentSet();
    EXPECT_EQ(child.log.size(), 3u);
}
} // namespace
