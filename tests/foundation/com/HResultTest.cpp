/*
 * Tests the trap that reports a chosen HRESULT when a checked site sees it, the per-thread last
 * checked value, and helpers that combine and translate HRESULTs. CRecordingReporter installs
 * itself as the reporter and sets the trap value for its lifetime, restoring both on destruction,
 * so each test sees only its own boxes. CheckedHere records the line of its CHECK_HRESULT, so the
 * box text can be compared exactly.
 */
#include "foundation/com/HResult.h"
#include "foundation/com/HResultConventions.h"
#include "foundation/com/HResultTrap.h"
#include "platform/MessageBoxReporter.h"
#include "platform/OleException.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// Records the boxes while it is installed, and sets a trap value for the same time.
class CRecordingReporter : public CMessageBoxReporter
{
public:
    // The previous reporter and trap value are saved in the initializer list before the new trap
    // value is set.
    explicit CRecordingReporter(HRESULT trap)
        : m_previous(SetInstance(this)), m_previousTrap(GetTrapHResult())
    {
        SetTrapHResult(trap);
    }
    // Restores in the reverse order of setting.
    ~CRecordingReporter() override
    {
        SetTrapHResult(m_previousTrap);
        SetInstance(m_previous);
    }

    int Show(LPCSTR text, LPCSTR caption, UINT flags) override
    {
        m_texts.emplace_back(text);
        m_caption = caption;
        m_flags = flags;
        return IDOK;
    }

    std::vector<std::string> m_texts;
    std::string m_caption;
    UINT m_flags = 0;

private:
    CMessageBoxReporter* m_previous;
    HRESULT m_previousTrap;
};

HRESULT CheckedHere(HRESULT hr, int& line)
{
    // Set one line ahead so it equals the __LINE__ that CHECK_HRESULT sees on the next line.
    line = __LINE__ + 1;
    return CHECK_HRESULT(hr);
}
}

TEST(HResultTrap, DefaultTrapValueShowsNoBox)
{
    // Passing the current value leaves the trap unchanged; the test then asserts that it is the
    // default.
    CRecordingReporter reporter(GetTrapHResult());
    EXPECT_EQ(GetTrapHResult(), DefaultTrapHResult);
    int line = 0;
    for (HRESULT hr : {S_OK, S_FALSE, E_FAIL, E_OUTOFMEMORY})
        EXPECT_EQ(CheckedHere(hr, line), hr);
    EXPECT_TRUE(reporter.m_texts.empty());
}

TEST(HResultTrap, AMatchShowsTheSiteAndTheValueAndChangesNothing)
{
    CRecordingReporter reporter(E_OUTOFMEMORY);
    EXPECT_TRUE(IsTrapHResult(E_OUTOFMEMORY));
    EXPECT_FALSE(IsTrapHResult(E_FAIL));
    int line = 0;
    // A non-matching failure shows nothing; the matching value then shows exactly one box and is
    // still returned unchanged.
    EXPECT_EQ(CheckedHere(E_FAIL, line), E_FAIL);
    ASSERT_TRUE(reporter.m_texts.empty());
    EXPECT_EQ(CheckedHere(E_OUTOFMEMORY, line), E_OUTOFMEMORY);
    ASSERT_EQ(reporter.m_texts.size(), 1u);
    // The text names the file and line of the check and the value in lowercase hex.
    EXPECT_EQ(reporter.m_texts[0],
              "ATL trap!\nFile: " + std::string(__FILE__) + "\nLine: " + std::to_string(line) + "\nhr: 0x8007000e\n");
    EXPECT_EQ(reporter.m_caption, "Corvane");
    EXPECT_EQ(reporter.m_flags, 0x12010u);
}

TEST(HResultTrap, ATrappedValueThroughCHResultShowsABoxAtEachCheck)
{
    CRecordingReporter reporter(S_FALSE);
    int line = 0;
    // Building the CHResult yields three boxes: the checked site plus two from its creation, one
    // of them reported from HResult.h.
    const CHResult result = CheckedHere(S_FALSE, line);
    EXPECT_EQ(reporter.m_texts.size(), 3u) << "the site and two for the creation";
    // Each conversion back to HRESULT is another check and adds one box.
    const HRESULT first = result;
    EXPECT_EQ(first, S_FALSE);
    EXPECT_EQ(reporter.m_texts.size(), 4u);
    const HRESULT second = result;
    EXPECT_EQ(second, S_FALSE);
    EXPECT_EQ(reporter.m_texts.size(), 5u);
    EXPECT_NE(reporter.m_texts[1].find("HResult.h"), std::string::npos);
}

TEST(HResultTrap, TrapOnSuccessCatchesEveryCheckedSuccess)
{
    // ReplaceEFail checks its own result, so S_OK is trapped at a site inside
    // HResultConventions.cpp.
    CRecordingReporter reporter(S_OK);
    EXPECT_EQ(ReplaceEFail(S_OK, E_ABORT), S_OK);
    EXPECT_EQ(reporter.m_texts.size(), 1u);
    EXPECT_NE(reporter.m_texts[0].find("HResultConventions.cpp"), std::string::npos);
}

TEST(HResultTrap, LastHResultIsPerThread)
{
    int line = 0;
    CheckedHere(E_FAIL, line);
    EXPECT_EQ(HResultTrap::LastHResult, E_FAIL);
    HRESULT other = E_FAIL;
    // A new thread sees its own LastHResult, which starts at S_OK.
    std::thread([&] { other = HResultTrap::LastHResult; }).join();
    EXPECT_EQ(other, S_OK);
}

TEST(HResultConventions, CombineHResults)
{
    struct Case
    {
        HRESULT first;
        HRESULT second;
        HRESULT expected;
    };
    // Rows show the rule: the first failure wins; with no failure, a code other than S_OK wins
    // over S_OK, and the first of two such codes wins.
    const Case cases[] = {
        {S_OK, S_OK, S_OK},
        {S_FALSE, S_OK, S_FALSE},
        {S_OK, S_FALSE, S_FALSE},
        {S_FALSE, E_FAIL, E_FAIL},
        {E_INVALIDARG, E_FAIL, E_INVALIDARG},
        {E_FAIL, S_FALSE, E_FAIL},
        {S_OK, E_ABORT, E_ABORT},
        {static_cast<HRESULT>(0x00040001), S_FALSE, static_cast<HRESULT>(0x00040001)},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << test.first << ", " << test.second);
        EXPECT_EQ(CombineHResults(test.first, test.second), test.expected);
    }
}

TEST(HResultConventions, Translations)
{
    EXPECT_EQ(HResultFromBool(true), S_OK);
    EXPECT_EQ(HResultFromBool(false), S_FALSE);
    EXPECT_TRUE(HResultToBool(S_OK));
    EXPECT_FALSE(HResultToBool(S_FALSE));
    try
    {
        // A failure is no boolean: it throws COleException carrying E_FAIL, not the input code.
        HResultToBool(E_INVALIDARG);
        ADD_FAILURE() << "no exception";
    }
    catch (const COleException& exception)
    {
        EXPECT_EQ(exception.m_sc, E_FAIL);
    }
    EXPECT_EQ(ReplaceEFail(E_FAIL, E_ABORT), E_ABORT);
    EXPECT_EQ(ReplaceEFail(S_OK, E_ABORT), S_OK);
    EXPECT_EQ(ReplaceEFail(E_INVALIDARG, E_ABORT), E_INVALIDARG);
    // True for the failure codes with the 0x8007 prefix; the same low part without the failure
    // bit, and E_FAIL, give false.
    EXPECT_TRUE(IsRpcOrWin32Failure(static_cast<HRESULT>(0x80070005)));
    EXPECT_TRUE(IsRpcOrWin32Failure(static_cast<HRESULT>(0x800706BA)));
    EXPECT_FALSE(IsRpcOrWin32Failure(static_cast<HRESULT>(0x00070005)));
    EXPECT_FALSE(IsRpcOrWin32Failure(E_FAIL));
    EXPECT_EQ(VariantBoolFromBool(true), VARIANT_TRUE);
    EXPECT_EQ(VariantBoolFromBool(false), VARIANT_FALSE);
    // Any nonzero value counts as true, not only VARIANT_TRUE.
    EXPECT_TRUE(BoolFromVariantBool(1));
    EXPECT_TRUE(BoolFromVariantBool(VARIANT_TRUE));
    EXPECT_FALSE(BoolFromVariantBool(VARIANT_FALSE));
}
