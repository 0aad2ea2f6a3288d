/*
 * Tests CSimpleSuspensionRule, which brackets each attempt with BeginAttempt and EndAttempt and
 * counts consecutive failures. It suspends after suspendAfter failures, counts each refused
 * BeginAttempt as a skip, and resumes after resumeAfter skips or an explicit Resume. Calls out of
 * bracket order throw, and the last Release deletes the rule.
 */
#include "foundation/mixins/SimpleSuspensionRule.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Records the new suspended flag, the negation of previous, after the base handler has run.
class CRecordingRule : public CSimpleSuspensionRule
{
public:
    std::vector<bool> changes; // the suspended flag after each change

protected:
    void OnSuspendedChanged(bool previous) override
    {
        CSimpleSuspensionRule::OnSuspendedChanged(previous);
        changes.push_back(!previous);
    }
};

// One attempt: 'f' fails, 's' succeeds; answers whether it was attempted.
bool Attempt(CSimpleSuspensionRule& rule, char outcome)
{
    if (!rule.BeginAttempt())
        return false;
    rule.EndAttempt(outcome == 's');
    return true;
}

TEST(SuspensionRuleTest, DefaultsSuspendAtTheFirstFailureAndNeverResume)
{
    CRecordingRule rule;
    EXPECT_TRUE(Attempt(rule, 's'));
    EXPECT_TRUE(Attempt(rule, 'f'));
    EXPECT_TRUE(rule.IsSuspended());
    // With default parameters one failure suspends and no number of skips resumes; only Resume
    // does, and it clears the failure count.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(rule.BeginAttempt());
    EXPECT_TRUE(rule.IsSuspended());
    EXPECT_EQ(rule.GetSkippedCount(), 10u);
    rule.Resume();
    EXPECT_EQ(rule.GetFailureCount(), 0u);
    EXPECT_TRUE(Attempt(rule, 's'));
    EXPECT_EQ(rule.changes, (std::vector<bool>{true, false}));
}

TEST(SuspensionRuleTest, ThresholdRows)
{
    struct Case
    {
        DWORD suspendAfter;
        DWORD resumeAfter;
        const char* outcomes; // '-' marks an attempt that must be skipped
        bool suspendedAtEnd;
    } cases[] = {
        {3, CSimpleSuspensionRuleParameters::Never, "ffsfff---", true}, // a success clears the failures
        {1, 3, "f---ss", false},                                        // the third skip resumes
        {2, 2, "ff--ff--f", false},
        {CSimpleSuspensionRuleParameters::Never, 1, "ffffffff", false},
    };
    // Second row: one failure suspends, three BeginAttempt calls are skipped and the third skip
    // resumes, so both successes run. Third row: two failures suspend, two skips resume, the count
    // starts again, and the final lone failure stays below the threshold of two.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.outcomes);
        CSimpleSuspensionRule rule;
        rule.suspendAfter = c.suspendAfter;
        rule.resumeAfter = c.resumeAfter;
        for (const char* outcome = c.outcomes; *outcome != '\0'; ++outcome)
            EXPECT_EQ(Attempt(rule, *outcome), *outcome != '-') << (outcome - c.outcomes);
        EXPECT_EQ(rule.IsSuspended(), c.suspendedAtEnd);
    }
}

TEST(SuspensionRuleTest, Misuse)
{
    CSimpleSuspensionRule rule;
    EXPECT_THROW(rule.EndAttempt(true), CInvalidArgException);
    ASSERT_TRUE(rule.BeginAttempt());
    EXPECT_THROW(rule.BeginAttempt(), CInvalidArgException);
    rule.EndAttempt(false);
    EXPECT_THROW(rule.EndAttempt(true), CInvalidArgException);
}

TEST(SuspensionRuleTest, TheLastReleaseDeletesTheRule)
{
    static int destroyed;
    destroyed = 0;
    struct CCountedRule : CSimpleSuspensionRule
    {
        ~CCountedRule() override { ++destroyed; }
    };
    auto* rule = new CCountedRule();
    // A new rule starts with one reference, so AddRef answers 2 and the second Release deletes it.
    EXPECT_EQ(rule->AddRef(), 2);
    EXPECT_EQ(rule->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(rule->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}
} // namespace
