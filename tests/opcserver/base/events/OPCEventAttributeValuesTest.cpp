/*
 * Unit tests for the event attribute map COPCEventAttributeValues and the parameter classes
 * COPCEventParameters and COPCConditionEventParameters. A subclass logs each OnAttributeChanged
 * call as "id:old value". The log shows that SetValue runs the hook only on a real change, and
 * that a new type counts as a change. Each equality case is checked both ways round, so an IsEqual
 * that is not symmetric would fail. Copies, Assign and self-assignment are checked to keep every
 * entry and to run no hook.
 */
#include "opcserver/base/events/OPCConditionEventParameters.h"
#include "opcserver/base/events/OPCEventAttributeValues.h"
#include "opcserver/base/events/OPCEventParameters.h"
#include "platform/InvalidArgException.h"
#include "tests/support/TestStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records every hook call as "id:old value as text".
class CRecordingValues : public COPCEventAttributeValues
{
public:
    // The hook log in call order, one "id:old" string per call.
    std::vector<std::string> calls;

protected:
    void OnAttributeChanged(DWORD id, const CComVariant& oldValue) override
    {
        CComVariant text;
        std::string old = "empty";
        // Old values that are empty or that cannot be changed to a BSTR are logged as "empty".
        if (oldValue.vt != VT_EMPTY && SUCCEEDED(text.ChangeType(VT_BSTR, &oldValue)))
            old = CString(text.bstrVal).GetString();
        calls.push_back(std::to_string(id) + ":" + old);
    }
};

// Builds a VT_I2 variant; a plain int literal would give VT_I4.
CComVariant I2(short value)
{
    return CComVariant(value);
}
}

TEST(OPCEventAttributeValues, EqualityFollowsTheVariantRule)
{
    struct Case
    {
        const char* name;
        CComVariant left; // VT_EMPTY here: no entry
        CComVariant right;
        bool extraId;
        bool equal;
    };
    // A VT_NULL variant is built by hand, because a default CComVariant is VT_EMPTY, and the table
    // uses VT_EMPTY to mean no entry.
    CComVariant null;
    null.vt = VT_NULL;
    const Case cases[] = {
        {"both empty", CComVariant(), CComVariant(), false, true},
        {"extra ID", CComVariant(1), CComVariant(1), true, false},
        {"VT_I4 5 and VT_I2 5", CComVariant(5), I2(5), false, false},
        {"both VT_NULL", null, null, false, true},
        {"\"a\" and \"A\"", CComVariant("a"), CComVariant("A"), false, false},
        {"\"a\" and \"a\"", CComVariant("a"), CComVariant("a"), false, true},
        {"4294967295u and 4294967295u", CComVariant(0xFFFFFFFFul), CComVariant(0xFFFFFFFFul), false, true},
        {"1.5 and 1.25", CComVariant(1.5), CComVariant(1.25), false, false},
    };
    // Each case stores its values under ID 7 on each side; extraId adds ID 8 on the right only, so
    // the entry counts differ.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        COPCEventAttributeValues left;
        COPCEventAttributeValues right;
        if (c.left.vt != VT_EMPTY)
            left.SetValue(7, c.left);
        if (c.right.vt != VT_EMPTY)
            right.SetValue(7, c.right);
        if (c.extraId)
            right.SetValue(8, CComVariant(2));
        EXPECT_EQ(c.equal, left.IsEqual(right));
        // The reversed comparison must give the same answer.
        EXPECT_EQ(c.equal, right.IsEqual(left));
    }
}

TEST(OPCEventAttributeValues, HooksRunOnlyOnChange)
{
    CRecordingValues values;
    values.SetValue(1, CComVariant(5));
    // The same type and value again runs no hook, so the log holds no "1:5" entry from this call.
    values.SetValue(1, CComVariant(5));
    values.SetValue(1, CComVariant(6));
    values.SetValue(1, I2(6)); // another type is a change
    values.SetValueAndNotify(2, CComVariant("x"));
    values.SetValueAndNotify(2, CComVariant("x"));
    const std::vector<std::string> expected = {"1:empty", "1:5", "1:6", "2:empty", "2:empty", "2:empty"};
    EXPECT_EQ(expected, values.calls);

    CComVariant out;
    EXPECT_TRUE(values.Lookup(1, out));
    // Lookup returns the last value stored for ID 1, the VT_I2 6.
    EXPECT_EQ(VT_I2, out.vt);
    EXPECT_FALSE(values.Lookup(3, out));
    EXPECT_TRUE(values.GetValue(2) == CComVariant("x"));
    // For a missing ID, GetValue throws, whereas Lookup returns false.
    EXPECT_THROW(values.GetValue(3), CInvalidArgException);

    // Copies and assignments run no hook; onto itself nothing changes.
    COPCEventAttributeValues copy(values);
    EXPECT_TRUE(copy.IsEqual(values));
    // Self-assignment keeps both entries.
    values.Assign(values);
    EXPECT_EQ(2, values.GetCount());
    CRecordingValues other;
    other.SetValue(9, CComVariant(1));
    // The log is emptied, so any hook run by the Assign below would show.
    other.calls.clear();
    // Assign replaces the entry 9 with the entries of copy, yet records no hook.
    other.Assign(copy);
    EXPECT_TRUE(other.IsEqual(values));
    EXPECT_TRUE(other.calls.empty());
    other.RemoveAll();
    EXPECT_EQ(0, other.GetCount());
}

TEST(OPCEventParameters, DefaultsTextsAssignAndCompare)
{
    COPCEventParameters defaults;
    EXPECT_EQ(1u, defaults.GetEventType());
    EXPECT_EQ(0u, defaults.GetEventCategory());
    EXPECT_EQ(1u, defaults.GetSeverity());
    EXPECT_EQ(defaults.GetSource(), "");

    // MAKEINTRESOURCEA passes resource IDs in place of texts, and the constructor loads the
    // strings for source and message.
    COPCEventParameters event(MAKEINTRESOURCEA(IDS_TEST_FIRST), OPC_TRACKING_EVENT, 3, 500,
                              MAKEINTRESOURCEA(IDS_TEST_SECOND));
    EXPECT_EQ(event.GetSource(), "First test text");
    EXPECT_EQ(event.GetMessage(), "Second test text");
    // No time was given, so its low part stays 0.
    EXPECT_EQ(0u, event.GetTime().dwLowDateTime);
    EXPECT_EQ(event.GetActorID(), "");
    event.SetValue(4, CComVariant(10));

    COPCEventParameters copy(event);
    EXPECT_TRUE(copy.IsEqual(event));
    // The actor ID takes part in IsEqual.
    copy.SetActorID("operator");
    EXPECT_FALSE(copy.IsEqual(event));
    copy.Assign(event);
    EXPECT_TRUE(copy.IsEqual(event));
    // Attribute values take part in IsEqual too.
    copy.SetValue(4, CComVariant(11));
    EXPECT_FALSE(copy.IsEqual(event));
    // Self-assignment keeps the changed value 11.
    copy.Assign(copy);
    EXPECT_TRUE(copy.GetValue(4) == CComVariant(11));
    defaults.Assign(event);
    EXPECT_TRUE(defaults.IsEqual(event));
}

TEST(OPCConditionEventParameters, StateBitsAssignAndCompare)
{
    COPCConditionEventParameters condition;
    EXPECT_FALSE(condition.IsEnabled());
    // Each setter returns the whole state word after the change, so the bits build up: ENABLED,
    // then ENABLED|ACKED, then all three.
    EXPECT_EQ(OPC_CONDITION_ENABLED, condition.SetEnabled(true));
    EXPECT_EQ(OPC_CONDITION_ENABLED | OPC_CONDITION_ACKED, condition.SetAcked(true));
    EXPECT_EQ(OPC_CONDITION_ENABLED | OPC_CONDITION_ACKED | OPC_CONDITION_ACTIVE, condition.SetActive(true));
    // Clearing ENABLED leaves ACKED and ACTIVE set.
    EXPECT_EQ(OPC_CONDITION_ACKED | OPC_CONDITION_ACTIVE, condition.SetEnabled(false));
    EXPECT_TRUE(condition.IsActive());
    EXPECT_TRUE(condition.IsAcked());
    EXPECT_FALSE(condition.IsEnabled());

    condition.SetConditionName("HighFlow");
    condition.SetCookie(5);
    COPCConditionEventParameters copy(condition);
    EXPECT_TRUE(copy.IsEqual(condition));
    // The active time takes part in IsEqual.
    copy.SetActiveTime({1, 0});
    EXPECT_FALSE(copy.IsEqual(condition));
    copy.Assign(condition);
    EXPECT_TRUE(copy.IsEqual(condition));
    copy.Assign(copy);
    EXPECT_EQ(copy.GetConditionName(), "HighFlow");
}
