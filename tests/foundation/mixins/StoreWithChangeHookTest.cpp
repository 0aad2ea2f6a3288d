/*
 * Tests StoreWithChangeHook, which assigns the value to the field in every case shown. It calls
 * the hook with the previous value only when the two differ, and the field already holds the new
 * value while the hook runs. Difference defaults to inequality, and an optional rule can replace
 * it.
 */
#include "foundation/mixins/StoreWithChangeHook.h"

#include "platform/String.h"

#include <gtest/gtest.h>

#include <vector>

TEST(StoreWithChangeHook, TheFieldTakesTheValueAndAChangeRunsTheHookWithTheOldOne)
{
    struct Case
    {
        DWORD field;
        DWORD value;
        std::vector<DWORD> hooks;
    };
    // Equal values run no hook; 0 to 0xFFFFFFFF runs it once with 0.
    const Case cases[] = {
        {1, 2, {1}},
        {2, 2, {}},
        {0, 0xFFFFFFFF, {0}},
    };
    for (const Case& c : cases)
    {
        DWORD field = c.field;
        std::vector<DWORD> hooks;
        StoreWithChangeHook(field, c.value, [&](DWORD old) {
            EXPECT_EQ(c.value, field) << "stored before the hook runs";
            hooks.push_back(old);
        });
        EXPECT_EQ(c.value, field);
        EXPECT_EQ(c.hooks, hooks) << c.field << " -> " << c.value;
    }
}

TEST(StoreWithChangeHook, TheGivenRuleDecidesAChangeAndTheFieldTakesTheValueAnyway)
{
    const auto sameIgnoringCase = [](const CString& a, const CString& b) { return a.CompareNoCase(b) == 0; };
    CString field = "Valve";
    std::vector<CString> hooks;
    const auto hook = [&](const CString& old) { hooks.push_back(old); };
    // Under the case-insensitive rule VALVE equals Valve, so the field takes VALVE but no hook
    // runs.
    StoreWithChangeHook(field, CString("VALVE"), hook, sameIgnoringCase);
    EXPECT_STREQ("VALVE", field);
    EXPECT_TRUE(hooks.empty());
    StoreWithChangeHook(field, CString("Pump"), hook, sameIgnoringCase);
    EXPECT_STREQ("Pump", field);
    EXPECT_EQ(std::vector<CString>{"VALVE"}, hooks);
}
