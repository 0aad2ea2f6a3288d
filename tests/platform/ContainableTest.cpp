/*
 * Tests when CContainable calls its hooks. Node logs each hook together with the container in
 * place at that moment, and PlainNode shows that the base hooks do nothing. The test trace shows
 * that "removing" runs only when moving to null and while the old container is still set. "set"
 * runs when gaining a container, after it is stored. "changed" follows any real change, and
 * setting the same container calls no hook.
 */
#include "platform/Containable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct AddressSpace
{
    const char* name;
};

class Node : public CContainable<AddressSpace>
{
public:
    // The hooks read GetContainer, so the log records which container was in place when each one
    // ran.
    void OnContainerSet() override { log.push_back("set@" + Name(GetContainer())); }
    void OnContainerRemoving() override { log.push_back("removing@" + Name(GetContainer())); }
    void OnContainerChanged(AddressSpace* oldContainer) override
    {
        log.push_back("changed(" + Name(oldContainer) + ")@" + Name(GetContainer()));
    }

    // "-" stands for no container.
    static std::string Name(AddressSpace* space) { return space == nullptr ? "-" : space->name; }

    std::vector<std::string> log;
};

// A node kind that keeps the base's empty hooks.
class PlainNode : public CContainable<AddressSpace>
{
};

TEST(Containable, OverriddenHooksFireOnSetRemovingAndChanged)
{
    struct Step
    {
        AddressSpace* container;
        std::vector<std::string> log;
    };
    AddressSpace first{"A"}, second{"B"};
    // Trace: null to A calls set and then changed; A to A calls nothing; A to B calls set and
    // changed but not removing; B to null calls removing while B is still in place, then changed;
    // null to null calls nothing.
    const Step steps[] = {
        {&first, {"set@A", "changed(-)@A"}},
        {&first, {}},
        {&second, {"set@B", "changed(A)@B"}},
        {nullptr, {"removing@B", "changed(B)@-"}},
        {nullptr, {}},
    };
    Node node;
    int number = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(number++);
        node.log.clear();
        node.SetContainer(step.container);
        EXPECT_EQ(node.log, step.log);
        EXPECT_EQ(node.GetContainer(), step.container);
    }
}

TEST(Containable, StoreRunsNoHookAndBaseHooksDoNothing)
{
    AddressSpace space{"A"};
    Node node;
    // StoreContainer assigns the pointer without calling any hook.
    node.StoreContainer(&space);
    EXPECT_TRUE(node.log.empty());
    EXPECT_EQ(node.GetContainer(), &space);

    PlainNode plain;
    plain.SetContainer(&space);
    plain.SetContainer(nullptr);
    EXPECT_EQ(plain.GetContainer(), nullptr);
    // The node also carries CObject runtime class information.
    EXPECT_TRUE(plain.IsKindOf(RUNTIME_CLASS(CObject)));
}
} // namespace
