/*
 * Unit tests for COPCEventConditionState, which takes an OPCCONDITIONSTATE and calls one hook,
 * with the old value, for each field that changed. A recording subclass logs "hook=old" strings in
 * call order, so the tests fix both which hooks run and in what order. AssignState turns the
 * wState bits into the active, enabled and acked flags and converts the wide texts to narrow
 * strings. Setting an unchanged value, changing only the active subcondition, assigning an equal
 * state, or self-assignment runs no hook.
 */
#include "opcserver/base/events/OPCEventConditionState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records each hook by name and old value.
class CRecordingState : public COPCEventConditionState
{
public:
    // The hook log in call order.
    std::vector<std::string> calls;

protected:
    void OnAttributeChanged(DWORD id, const CComVariant&) override { Add("Attribute", std::to_string(id)); }
    void OnActiveChanged(bool old) override { Add("Active", old ? "1" : "0"); }
    void OnEnabledChanged(bool old) override { Add("Enabled", old ? "1" : "0"); }
    void OnAckedChanged(bool old) override { Add("Acked", old ? "1" : "0"); }
    void OnQualityChanged(WORD old) override { Add("Quality", std::to_string(old)); }
    void OnLastAckTimeChanged(const FILETIME& old) override { Add("LastAckTime", Time(old)); }
    void OnSubcondLastActiveChanged(const FILETIME& old) override { Add("SubcondLastActive", Time(old)); }
    void OnCondLastActiveChanged(const FILETIME& old) override { Add("CondLastActive", Time(old)); }
    void OnCondLastInactiveChanged(const FILETIME& old) override { Add("CondLastInactive", Time(old)); }
    void OnAcknowledgerIDChanged(const CString& old) override { Add("AcknowledgerID", old.GetString()); }
    void OnCommentChanged(const CString& old) override { Add("Comment", old.GetString()); }

private:
    // Only the low DWORD is logged, since the test times differ only there.
    static std::string Time(const FILETIME& time) { return std::to_string(time.dwLowDateTime); }
    void Add(const char* hook, const std::string& old) { calls.push_back(std::string(hook) + "=" + old); }
};

OPCCONDITIONSTATE MakeState()
{
    OPCCONDITIONSTATE state{};
    state.wState = OPC_CONDITION_ACTIVE; // disabled and unacknowledged
    state.szActiveSubCondition = const_cast<LPWSTR>(L"HighHigh");
    // The wide text holds a non-ASCII character, to test the narrow conversion.
    state.szASCDefinition = const_cast<LPWSTR>(L"Flow > 10 m\x00B3/h");
    state.dwASCSeverity = 800;
    // A NULL description reads back as an empty string.
    state.szASCDescription = nullptr;
    state.wQuality = 0xC0;
    state.ftLastAckTime = {1, 0};
    state.ftSubCondLastActive = {2, 0};
    state.ftCondLastActive = {3, 0};
    state.ftCondLastInactive = {0, 0}; // unchanged: no hook
    state.szAcknowledgerID = const_cast<LPWSTR>(L"operator");
    state.szComment = nullptr; // empty, as before: no hook
    return state;
}
}

TEST(OPCEventConditionState, AssignStateTakesBitsAndRunsHooksOnChange)
{
    CRecordingState state;
    // The defaults are inactive, enabled and acknowledged.
    EXPECT_FALSE(state.IsActive());
    EXPECT_TRUE(state.IsEnabled());
    EXPECT_TRUE(state.IsAcked());

    state.AssignState(MakeState());
    // The hooks run in field order, and their old values are the defaults: inactive, enabled,
    // acked, quality 0, zero times and an empty acknowledger.
    const std::vector<std::string> expected = {
        "Active=0",         "Enabled=1",        "Acked=1",          "Quality=0",
        "LastAckTime=0",    "SubcondLastActive=0", "CondLastActive=0", "AcknowledgerID="};
    EXPECT_EQ(expected, state.calls);
    EXPECT_TRUE(state.IsActive());
    EXPECT_FALSE(state.IsEnabled());
    EXPECT_FALSE(state.IsAcked());
    EXPECT_EQ(state.GetActiveSubcondition().GetName(), "HighHigh");
    EXPECT_EQ(state.GetActiveSubcondition().GetDefinition(), "Flow > 10 m\xB3/h"); // the ANSI code page
    EXPECT_EQ(800u, state.GetActiveSubcondition().GetSeverity());
    EXPECT_EQ(state.GetActiveSubcondition().GetDescription(), "");
    EXPECT_EQ(0xC0, state.GetQuality());
    EXPECT_EQ(3u, state.GetCondLastActive().dwLowDateTime);
    EXPECT_EQ(state.GetAcknowledgerID(), "operator");

    // The same state again changes nothing; the subcondition alone never runs a hook.
    state.calls.clear();
    OPCCONDITIONSTATE same = MakeState();
    // Only the subcondition name differs; it is stored, but no hook reports it.
    same.szActiveSubCondition = const_cast<LPWSTR>(L"High");
    state.AssignState(same);
    EXPECT_TRUE(state.calls.empty());
    EXPECT_EQ(state.GetActiveSubcondition().GetName(), "High");

    state.SetComment("checked");
    // A second, identical SetComment runs no hook.
    state.SetComment("checked");
    state.SetAcknowledgerID("shift 2");
    // The old values are the empty comment and the acknowledger that AssignState set.
    const std::vector<std::string> setters = {"Comment=", "AcknowledgerID=operator"};
    EXPECT_EQ(setters, state.calls);
}

TEST(OPCEventConditionState, AssignCopiesWithHooks)
{
    CRecordingState source;
    source.AssignState(MakeState());
    source.SetValue(3, CComVariant(1));

    CRecordingState target;
    // Assign runs the same field hooks, in the same order, as AssignState did on the source.
    target.Assign(source);
    const std::vector<std::string> expected = {
        "Active=0",         "Enabled=1",        "Acked=1",          "Quality=0",
        "LastAckTime=0",    "SubcondLastActive=0", "CondLastActive=0", "AcknowledgerID="};
    EXPECT_EQ(expected, target.calls);
    EXPECT_TRUE(target.IsEqual(source));
    EXPECT_EQ(target.GetActiveSubcondition().GetName(), "HighHigh");

    target.calls.clear();
    target.Assign(source);
    // Self-assignment changes nothing, so the log stays empty.
    target.Assign(target);
    EXPECT_TRUE(target.calls.empty());
}
