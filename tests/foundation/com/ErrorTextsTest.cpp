/*
 * Tests the routines that turn HRESULTs and COM error information into text, set or take the
 * thread's error information, throw on failure, and show errors through the message box reporter.
 * SetUp points message lookup at the test program and clears the thread's error information, so
 * texts fall back to the system's. SystemText computes that expected system text independently.
 * Reporter output is captured by installing a recording CMessageBoxReporter around the call.
 */
#include "foundation/com/ErrorTexts.h"
#include "foundation/com/ExcepInfo.h"
#include "platform/ComPtr.h"
#include "platform/MessageBoxReporter.h"
#include "platform/OleException.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// What the system says for hr, with the flags the routines use.
std::string SystemText(HRESULT hr)
{
    wchar_t* raw = nullptr;
    // MAX_WIDTH_MASK ignores the message's regular line breaks, matching the routines' own flags.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                       FORMAT_MESSAGE_MAX_WIDTH_MASK,
                   nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    // An unknown code leaves raw null and gives an empty text; CString converts the wide text to
    // narrow.
    const std::string text = raw ? CString(raw).GetString() : "";
    LocalFree(raw);
    return text;
}

// Builds error information with the given fields and a null GUID.
CComPtr<IErrorInfo> MakeInfo(const wchar_t* source, const wchar_t* description, DWORD helpContext)
{
    CComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetSource(const_cast<LPOLESTR>(source));
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetHelpContext(helpContext);
    create->SetGUID(GUID_NULL);
    CComPtr<IErrorInfo> info;
    // QueryInterface adds the reference that info holds, so the creator can be released when
    // create goes out of scope.
    create.QueryInterface(IID_IErrorInfo, &info);
    return info;
}

class ErrorTextsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A module whose message table has no entries: the test program itself.
        SetErrorMessageModule(GetModuleHandleA(nullptr));
        // Clears any error information left on the thread, so GetErrorInfo results belong to the
        // current test.
        SetErrorInfo(0, nullptr);
    }
    // Undoes SetUp's module choice so it does not reach later tests.
    void TearDown() override { SetErrorMessageModule(nullptr); }
};

TEST_F(ErrorTextsTest, DescribeHResultWithCodeFallsBackToTheSystemText)
{
    ASSERT_FALSE(SystemText(E_ACCESSDENIED).empty());
    // With the code shown, the text is Error or Success, then the code in lowercase hex without
    // leading zeros, a line break and the system text. For S_FALSE nothing follows the line break.
    struct
    {
        HRESULT hr;
        std::string expected;
    } cases[] = {
        {E_ACCESSDENIED, "Error, hr = 0x80070005\n" + SystemText(E_ACCESSDENIED)},
        {S_FALSE, "Success, hr = 0x1\n"},
        {static_cast<HRESULT>(0xA0041234), "Error, hr = 0xa0041234\n" + SystemText(0xA0041234)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        CString text;
        DescribeHResult(text, c.hr, nullptr, true, nullptr);
        EXPECT_EQ(std::string(text.GetString()), c.expected);
    }
    CString withoutCode;
    // Without the code, only the system text remains.
    DescribeHResult(withoutCode, E_ACCESSDENIED, nullptr, false, nullptr);
    EXPECT_EQ(std::string(withoutCode.GetString()), SystemText(E_ACCESSDENIED));
}

TEST_F(ErrorTextsTest, ErrorInformationLineWithNullHelpFile)
{
    CString text;
    DescribeHResult(text, E_FAIL, MakeInfo(L"Src", L"Desc", 7).Detach(), false, nullptr);
    // A null help file prints as (null), and the help context is right-aligned with padding.
    EXPECT_STREQ(text, "Source: \"Src\" Description: \"Desc\" Help File: \"(null)\" Help Context:    7 "
                       "GUID: {00000000-0000-0000-0000-000000000000}\n");
}

TEST_F(ErrorTextsTest, FormatHResultMessage)
{
    const HRESULT unknown = static_cast<HRESULT>(0xA00412FE);
    // The failure branch is checked only where the system has no text for this code.
    if (SystemText(unknown).empty())
    {
        CString text("keep");
        // Without the fallback flag the call fails and leaves the output alone; with it, the text
        // becomes the fixed unknown-error message.
        EXPECT_FALSE(FormatHResultMessage(unknown, nullptr, false, text));
        EXPECT_EQ(text, "keep");
        EXPECT_TRUE(FormatHResultMessage(unknown, nullptr, true, text));
        EXPECT_EQ(text, "Unknown Error Message");
    }
    CString known;
    EXPECT_TRUE(FormatHResultMessage(E_OUTOFMEMORY, nullptr, false, known));
    EXPECT_EQ(std::string(known.GetString()), SystemText(E_OUTOFMEMORY));
    // S_OK throws COleException even with the fallback flag set.
    EXPECT_THROW(FormatHResultMessage(S_OK, nullptr, true, known), COleException);
}

TEST_F(ErrorTextsTest, ExcepInfoBecomesTheThreadsErrorInformation)
{
    CExcepInfo excepInfo;
    excepInfo.scode = E_INVALIDARG;
    excepInfo.bstrDescription = SysAllocString(L"bad value");
    excepInfo.bstrSource = SysAllocString(L"Script");
    // With DISP_E_EXCEPTION the excepinfo's scode is returned, and its description becomes the
    // thread's error information.
    EXPECT_EQ(SetErrorInfoFromExcepInfo(&excepInfo, IID_IUnknown, DISP_E_EXCEPTION), E_INVALIDARG);
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_STREQ(description, L"bad value");
    SysFreeString(description);

    // Any other result is passed back unchanged.
    EXPECT_EQ(SetErrorInfoFromExcepInfo(&excepInfo, IID_IUnknown, E_FAIL), E_FAIL);
    const _com_error error = ComErrorFromExcepInfo(DISP_E_EXCEPTION, &excepInfo, IID_IUnknown);
    EXPECT_EQ(error.Error(), E_INVALIDARG);
    CString formatted;
    // Formatted as source, colon, description; GetComErrorDescription gives the description alone.
    EXPECT_STREQ(FormatComError(formatted, error), "Script: bad value");
    EXPECT_STREQ(GetComErrorDescription(formatted, error), "bad value");
    SetErrorInfo(0, nullptr);
}

TEST_F(ErrorTextsTest, ThrowIfFailedCarriesAndTakesTheThreadsInformation)
{
    // Success codes, S_FALSE included, do not throw.
    EXPECT_NO_THROW(ThrowIfFailed(S_FALSE));
    SetErrorInfo(0, MakeInfo(L"Src", L"Desc", 0).Get());
    try
    {
        ThrowIfFailed(E_FAIL);
        ADD_FAILURE() << "no exception";
    }
    catch (const _com_error& error)
    {
        EXPECT_EQ(error.Error(), E_FAIL);
        CComPtr<IErrorInfo> carried;
        carried.Attach(error.ErrorInfo());
        EXPECT_TRUE(carried);
    }
    IErrorInfo* left = nullptr;
    // The thread has nothing left afterwards, so the exception took the information rather than
    // leaving it on the thread.
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);
}

TEST_F(ErrorTextsTest, ReportHResultErrorInfoSetsTheText)
{
    // Returns the given code and sets error information whose description is the system text for
    // it.
    EXPECT_EQ(ReportHResultErrorInfo(CLSID_NULL, IID_IUnknown, E_OUTOFMEMORY, nullptr, false), E_OUTOFMEMORY);
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_EQ(std::string(CString(description).GetString()), SystemText(E_OUTOFMEMORY));
    SysFreeString(description);
}

// Captures the text and returns IDOK instead of showing a box.
class CRecordingReporter : public CMessageBoxReporter
{
public:
    std::string text;
    int Show(LPCSTR shown, LPCSTR, UINT) override
    {
        text = shown;
        return IDOK;
    }
};

TEST_F(ErrorTextsTest, ShowComErrorGoesThroughTheReporter)
{
    CRecordingReporter reporter;
    CMessageBoxReporter* previous = CMessageBoxReporter::SetInstance(&reporter);
    SetErrorInfo(0, MakeInfo(nullptr, L"Desc", 0).Get());
    // A null source prints as (null) before the colon.
    ShowHResultError(E_FAIL);
    // Restored while reporter is still alive, so the installed pointer never outlives it.
    CMessageBoxReporter::SetInstance(previous);
    EXPECT_EQ(reporter.text, "(null): Desc");
}
} // namespace
