// IOPCCommon in process: locales, client name and error texts (the OPC table, the
// system's message table, the runtime texts of the server), and NULL arguments.
#include "opcserver/runtime/QELCommon.h"

#include "opcserver/base/OPCErrorTexts.h"
#include "platform/ComMap.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Exposes only IOPCCommon through the COM map. Each hook records the value it had before the
// change.
class CTestCommon : public CQELCommon
{
public:
    BEGIN_COM_MAP(CTestCommon)
        COM_INTERFACE_ENTRY(IOPCCommon)
    END_COM_MAP()

    std::vector<DWORD> m_localeChanges;
    std::vector<std::string> m_nameChanges;

protected:
    void OnLocaleIDChanged(DWORD oldLcid) override { m_localeChanges.push_back(oldLcid); }
    void OnClientNameChanged(LPCSTR oldName) override { m_nameChanges.push_back(oldName); }
};

class QELCommon : public testing::Test
{
protected:
    void SetUp() override
    {
        // CreateInstance returns the object with no reference. The CComPtr takes the first one and
        // keeps the object alive, while m_raw reaches the recording members.
        ASSERT_HRESULT_SUCCEEDED(CComObject<CTestCommon>::CreateInstance(&m_raw));
        m_common = CComPtr<IOPCCommon>(static_cast<IOPCCommon*>(m_raw));
    }

    // S_OK and the text, or the failure and an empty text.
    HRESULT Text(HRESULT code, std::wstring& text)
    {
        LPWSTR raw = nullptr;
        HRESULT hr = m_common->GetErrorString(code, &raw);
        CComTaskMemPtr<WCHAR> owner(raw);
        // A null string from a failed call becomes an empty text.
        text = raw != nullptr ? raw : L"";
        return hr;
    }

    static std::wstring SystemText(HRESULT code)
    {
        char buffer[SystemErrorTextLength] = {};
        // FormatMessageA returns 0 when the system table has no message for the code, and that
        // case yields an empty text.
        if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code),
                           LOCALE_SYSTEM_DEFAULT, buffer, SystemErrorTextLength, nullptr) == 0)
            return L"";
        return std::wstring(CComBSTRText(buffer));
    }
    static std::wstring CComBSTRText(const char* text)
    {
        std::wstring wide(std::strlen(text) + 1, L'\0');
        // With length -1 the conversion includes the terminator and returns a count that includes
        // it. Subtracting one trims to the text: "ab" gives 3, so the length is 2. One wide
        // character per byte is always enough for the buffer.
        wide.resize(MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size())) - 1);
        return wide;
    }

    CComObject<CTestCommon>* m_raw = nullptr;
    CComPtr<IOPCCommon> m_common;
};

TEST_F(QELCommon, ErrorTextsComeFromTheOpcTableThenFromTheSystem)
{
    struct Case
    {
        DWORD code;
        std::wstring text;
    };
    // Codes the server's own table answers, each expected word for word.
    const Case tableCases[] = {
        {0xC0040008, L"The item definition doesn't conform to the server's syntax."},
        {0xC0040007, L"The item is no longer available in the server address space."},
        {0x0004000D, L"The server does not support the requested data rate but will use the closest available rate."},
        {0x00040200, L"The condition has already been acknowleged."},
        {0xC0040203, L"The server does not recognize the passed property ID."},
        {0xC0040206, L"Information is not available."},
    };
    for (const Case& c : tableCases)
    {
        std::wstring text;
        EXPECT_EQ(S_OK, Text(static_cast<HRESULT>(c.code), text)) << std::hex << c.code;
        EXPECT_EQ(c.text, text) << std::hex << c.code;
    }

    // Access denied and a DA 3.0 code: whatever the system's table says, line break kept.
    for (DWORD code : {0x80070005UL, 0xC0040400UL})
    {
        const std::wstring expected = SystemText(static_cast<HRESULT>(code));
        std::wstring text;
        const HRESULT hr = Text(static_cast<HRESULT>(code), text);
        // When the system has no text for a code, GetErrorString fails with E_FAIL instead of
        // returning an empty string.
        if (expected.empty())
        {
            EXPECT_EQ(E_FAIL, hr) << std::hex << code;
            continue;
        }
        EXPECT_EQ(S_OK, hr) << std::hex << code;
        EXPECT_EQ(expected, text) << std::hex << code;
        EXPECT_EQ(L'\n', text.back()) << std::hex << code;
    }
    // Makes sure the loop above checked at least one real system text and did not pass through the
    // empty branch alone.
    EXPECT_FALSE(SystemText(E_ACCESSDENIED).empty()) << "the system knows access denied";
}

TEST_F(QELCommon, TheAlarmsModeAndTheRuntimeTexts)
{
    CString text;
    // The alarms mode gives the same code a different text from the data access one.
    EXPECT_TRUE(LookupOPCErrorText(static_cast<HRESULT>(0xC0040203), ErrorTextModeAlarmsEvents, text));
    EXPECT_STREQ("The string was not recognized as an area name.", text);
    // A mode value of 2 is refused with an exception, not a false result.
    EXPECT_THROW(LookupOPCErrorText(static_cast<HRESULT>(0xC0040203), 2, text), CInvalidArgException);
    // Runtime codes are not in the OPC table.
    EXPECT_FALSE(LookupOPCErrorText(QELErrorTransactionTimeout, ErrorTextModeDataAccess, text));

    const std::pair<HRESULT, const char*> runtime[] = {
        {QELErrorTransactionTimeout, "QELCore: The transaction timed out."},
        {QELErrorUndefinedSignal, "QELCore: Undefined signal."},
        {QELErrorServerSuspended, "QELCore: The server is suspended."},
        {QELErrorLeafNotAddable, "QELCore: Leaf is not addable."},
        {QELErrorSimulated, "QELCore: Simulated error."},
    };
    for (const auto& [code, expected] : runtime)
    {
        EXPECT_TRUE(LookupRuntimeErrorText(code, text));
        EXPECT_STREQ(expected, text);
    }
    // The runtime lookup knows only its own codes, so an OPC table code returns false there.
    EXPECT_FALSE(LookupRuntimeErrorText(static_cast<HRESULT>(0xC0048005), text));
    EXPECT_FALSE(LookupRuntimeErrorText(static_cast<HRESULT>(0xC0040008), text));
}

TEST_F(QELCommon, OnlyTheSystemDefaultLocaleIsAccepted)
{
    // A specific locale other than the system default is refused. Setting the current locale
    // succeeds and fires no hook.
    EXPECT_EQ(E_INVALIDARG, m_common->SetLocaleID(0x409));
    EXPECT_EQ(S_OK, m_common->SetLocaleID(LOCALE_SYSTEM_DEFAULT));
    EXPECT_TRUE(m_raw->m_localeChanges.empty()) << "no change, no hook";
    LCID lcid = 0;
    EXPECT_EQ(S_OK, m_common->GetLocaleID(&lcid));
    EXPECT_EQ(static_cast<LCID>(LOCALE_SYSTEM_DEFAULT), lcid);

    // Preset to 7 to show that the call overwrites it.
    DWORD count = 7;
    LCID* lcids = nullptr;
    ASSERT_EQ(S_OK, m_common->QueryAvailableLocaleIDs(&count, &lcids));
    CComTaskMemPtr<LCID> owner(lcids);
    ASSERT_EQ(1u, count);
    EXPECT_EQ(static_cast<LCID>(LOCALE_SYSTEM_DEFAULT), lcids[0]);
}

TEST_F(QELCommon, NullArgumentsAreRefused)
{
    EXPECT_EQ(E_INVALIDARG, m_common->GetLocaleID(nullptr));
    EXPECT_EQ(E_INVALIDARG, m_common->GetErrorString(static_cast<HRESULT>(0xC0040008), nullptr));
    DWORD count = 7;
    EXPECT_EQ(E_INVALIDARG, m_common->QueryAvailableLocaleIDs(&count, nullptr));
    EXPECT_EQ(0u, count) << "the out that was given is cleared";
    // A non-null value that is never dereferenced, so the test can see the call reset it to null.
    LCID* lcids = reinterpret_cast<LCID*>(1);
    EXPECT_EQ(E_INVALIDARG, m_common->QueryAvailableLocaleIDs(nullptr, &lcids));
    EXPECT_EQ(nullptr, lcids);
}

TEST_F(QELCommon, ClientNameDefaultsAndANullNameIsEmpty)
{
    EXPECT_STREQ(DefaultClientName, m_raw->GetClientName());
    // Each hook records the name it replaces. The repeated "Panel 7" fires none, so three sets
    // give two entries, and null becomes an empty name.
    EXPECT_EQ(S_OK, m_common->SetClientName(L"Panel 7"));
    EXPECT_STREQ("Panel 7", m_raw->GetClientName());
    EXPECT_EQ(S_OK, m_common->SetClientName(L"Panel 7"));
    EXPECT_EQ(S_OK, m_common->SetClientName(nullptr));
    EXPECT_STREQ("", m_raw->GetClientName());
    EXPECT_EQ((std::vector<std::string>{DefaultClientName, "Panel 7"}), m_raw->m_nameChanges);
    std::wstring text;
    EXPECT_EQ(S_OK, Text(static_cast<HRESULT>(0xC0040001), text)) << "texts do not depend on the client name";
    EXPECT_EQ(L"The value of the handle is invalid.", text);
}
} // namespace
