/*
 * Turns HRESULTs and COM error information into text, and moves error information between the
 * thread, _com_error objects and EXCEPINFO records. Message texts come first from a module's
 * message table, then from the process-wide default module, then from the system table.
 * FormatErrorText assembles the final text, and the Describe functions feed it the strings read
 * from IErrorInfo. MakeComError and the Throw functions take the thread's error information into
 * the _com_error. That clears it from the thread, so anything that needs it must read it before
 * them.
 */
#include "foundation/com/ErrorTexts.h"

#include "foundation/com/HResultTrap.h"
#include "platform/ComBSTR.h"
#include "platform/ComErrorInfo.h"
#include "platform/ComPtr.h"
#include "platform/MessageBoxReporter.h"
#include "platform/OleException.h"

#include <memory>

namespace
{
// Shared by every thread. It is read whenever a caller passes no module, and written only by
// SetErrorMessageModule.
HMODULE DefaultMessageModule = nullptr;

// Inserts are ignored because no arguments are ever passed. The max-width mask makes
// FormatMessageW ignore the regular line breaks in the message definition.
const DWORD MessageFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
const char NullText[] = "(null)";
const char UnknownErrorMessage[] = "Unknown Error Message";

// Deleter that returns FormatMessageW's allocated buffer to LocalFree.
struct CLocalFreer
{
    void operator()(wchar_t* buffer) const { LocalFree(buffer); }
};

// The message text of id from a module's table (module given) or the system's; the
// wide text comes back narrowed with the thread's ANSI code page.
bool LookUpMessage(DWORD source, HMODULE module, HRESULT id, CString& text)
{
    wchar_t* raw = nullptr;
    const DWORD length = FormatMessageW(source | MessageFlags, module, static_cast<DWORD>(id), 0,
                                        reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    // Taken into ownership before the checks, so the buffer is released on every return path.
    std::unique_ptr<wchar_t, CLocalFreer> buffer(raw);
    if (length == 0 || raw == nullptr)
        return false;
    text = CString(raw);
    return true;
}

// A text property of the error information; NULL when it cannot be read.
template <class Getter>
std::unique_ptr<CString> ReadInfoText(IErrorInfo* info, Getter getter)
{
    CComBSTR text;
    // A failed getter and a null BSTR both count as absent, so callers can print their own
    // placeholder instead.
    if (FAILED((info->*getter)(&text)) || !text)
        return nullptr;
    return std::make_unique<CString>(static_cast<const wchar_t*>(text));
}

LPCSTR OrNull(const std::unique_ptr<CString>& text)
{
    return text ? text->GetString() : nullptr;
}

// Borrowed reference to the error's information, released when it goes.
CComPtr<IErrorInfo> InfoOf(const _com_error& error)
{
    CComPtr<IErrorInfo> info;
    // Attach takes that added reference without adding another, so the CComPtr's release balances
    // it.
    info.Attach(error.ErrorInfo()); // ErrorInfo adds a reference
    return info;
}
} // namespace

void SetErrorMessageModule(HMODULE module)
{
    DefaultMessageModule = module;
}

HMODULE GetErrorMessageModule()
{
    return DefaultMessageModule;
}

CString& FormatErrorText(CString& out, HMODULE module, HRESULT hr, bool withCode, bool haveInfo, LPCSTR source,
                         LPCSTR description, LPCSTR helpFile, DWORD helpContext, const GUID& guid,
                         LPCSTR fallback)
{
    CString text;
    // With withCode the text starts with a line naming success or failure and hr in hex. E_FAIL,
    // for example, gives "Error, hr = 0x80004005".
    if (withCode)
        text.Format(FAILED(hr) ? "Error, hr = 0x%lx\n" : "Success, hr = 0x%lx\n", static_cast<unsigned long>(hr));
    if (haveInfo)
    {
        wchar_t wideGuid[40] = {};
        // 40 wide characters hold the braced 38-character GUID form plus its terminator.
        StringFromGUID2(guid, wideGuid, 40);
        const CString guidText(wideGuid);
        // Our own "(null)" for missing texts: NULL never reaches a "%s".
        text.AppendFormat("Source: \"%s\" Description: \"%s\" Help File: \"%s\" Help Context: %4lu GUID: %s\n",
                          source ? source : NullText, description ? description : NullText,
                          helpFile ? helpFile : NullText, static_cast<unsigned long>(helpContext),
                          guidText.GetString());
        // With error information, the message tables are not consulted and fallback is ignored.
        out = text;
        return out;
    }
    // Lookup order is the given module, else the default one; then the system table, for failures
    // only; then fallback. A success code missing from the module table gets fallback or nothing.
    if (module == nullptr)
        module = DefaultMessageModule;
    CString message;
    if (module != nullptr && LookUpMessage(FORMAT_MESSAGE_FROM_HMODULE, module, hr, message))
        text += message;
    else if (FAILED(hr) && LookUpMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, hr, message))
        text += message;
    else if (fallback != nullptr)
        text += fallback;
    out = text;
    return out;
}

CString& DescribeComError(CString& out, const _com_error& error, bool withCode, HMODULE module)
{
    const CComPtr<IErrorInfo> info = InfoOf(error);
    // Without error information, only the message text for hr is used.
    if (!info)
        return FormatErrorText(out, module, error.Error(), withCode, false, nullptr, nullptr, nullptr, 0, GUID_NULL,
                               nullptr);
    const auto source = ReadInfoText(info.Get(), &IErrorInfo::GetSource);
    const auto description = ReadInfoText(info.Get(), &IErrorInfo::GetDescription);
    const auto helpFile = ReadInfoText(info.Get(), &IErrorInfo::GetHelpFile);
    DWORD helpContext = 0;
    // A failed getter leaves the help context at zero and the GUID at GUID_NULL, rather than
    // whatever the out-parameter was left holding.
    if (FAILED(info->GetHelpContext(&helpContext)))
        helpContext = 0;
    GUID guid = GUID_NULL;
    if (FAILED(info->GetGUID(&guid)))
        guid = GUID_NULL;
    return FormatErrorText(out, module, error.Error(), withCode, true, OrNull(source), OrNull(description),
                           OrNull(helpFile), helpContext, guid, nullptr);
}

CString& DescribeHResult(CString& out, HRESULT hr, IErrorInfo* info, bool withCode, HMODULE module)
{
    // The false flag makes the _com_error adopt the caller's reference without adding one, so it
    // is released when error goes out of scope.
    const _com_error error(hr, info, false); // takes over the reference
    return DescribeComError(out, error, withCode, module);
}

CString& DescribeThreadError(CString& out, HRESULT hr, HMODULE module)
{
    // MakeComError pulls the thread's error information, so a second call right after sees none.
    return DescribeComError(out, MakeComError(hr), true, module);
}

CString& FormatComError(CString& out, const _com_error& error)
{
    const CComPtr<IErrorInfo> info = InfoOf(error);
    if (!info)
    {
        // Without error information, the text is the _com_error's own message for its code.
        out = error.ErrorMessage();
        return out;
    }
    const auto source = ReadInfoText(info.Get(), &IErrorInfo::GetSource);
    const auto description = ReadInfoText(info.Get(), &IErrorInfo::GetDescription);
    out.Format("%s: %s", source ? source->GetString() : NullText,
               description ? description->GetString() : NullText);
    return out;
}

CString& GetComErrorDescription(CString& out, const _com_error& error)
{
    const CComPtr<IErrorInfo> info = InfoOf(error);
    if (!info)
    {
        out = error.ErrorMessage();
        return out;
    }
    const auto description = ReadInfoText(info.Get(), &IErrorInfo::GetDescription);
    // A missing description gives an empty string here, not "(null)".
    out = description ? *description : CString();
    return out;
}

void ShowComError(const _com_error& error)
{
    CString text;
    FormatComError(text, error);
    CMessageBoxReporter::GetInstance().Show(text, nullptr, MB_OK);
}

void ShowHResultError(HRESULT hr)
{
    ShowComError(MakeComError(hr));
}

_com_error MakeComError(HRESULT hr)
{
    IErrorInfo* info = nullptr;
    // GetErrorInfo answers S_FALSE when the thread has no information. Anything but S_OK leaves
    // info null, and a successful retrieval clears the thread's information.
    if (GetErrorInfo(0, &info) != S_OK)
        info = nullptr;
    // false: the _com_error takes over the reference GetErrorInfo added.
    return _com_error(hr, info, false);
}

_com_error PutComErrorInfo(const _com_error& error)
{
    const CComPtr<IErrorInfo> info = InfoOf(error);
    // When the error has no information, the null pointer clears the thread's error information.
    SetErrorInfo(0, info.Get());
    return error;
}

namespace
{
// New error information from an EXCEPINFO; NULL when it cannot be made.
CComPtr<IErrorInfo> MakeInfoFromExcepInfo(const EXCEPINFO& excepInfo, REFIID iid)
{
    CComPtr<ICreateErrorInfo> create;
    CComPtr<IErrorInfo> info;
    if (FAILED(CreateErrorInfo(&create)))
        return info;
    create->SetDescription(excepInfo.bstrDescription);
    create->SetGUID(iid);
    create->SetHelpContext(excepInfo.dwHelpContext);
    create->SetHelpFile(excepInfo.bstrHelpFile);
    create->SetSource(excepInfo.bstrSource);
    // If the query fails, info stays null and both callers fall back to plain DISP_E_EXCEPTION.
    create.QueryInterface(IID_IErrorInfo, &info);
    return info;
}
} // namespace

HRESULT SetErrorInfoFromExcepInfo(const EXCEPINFO* excepInfo, REFIID iid, HRESULT hr)
{
    // Only DISP_E_EXCEPTION carries an EXCEPINFO. Every other code passes through the trap check
    // and is returned as it is.
    if (hr != DISP_E_EXCEPTION)
        return CHECK_HRESULT(hr);
    if (excepInfo == nullptr)
        ThrowOleException(E_POINTER);
    const CComPtr<IErrorInfo> info = MakeInfoFromExcepInfo(*excepInfo, iid);
    if (!info)
        return CHECK_HRESULT(DISP_E_EXCEPTION);
    SetErrorInfo(0, info.Get());
    // The exception's own scode is returned in place of DISP_E_EXCEPTION.
    return excepInfo->scode;
}

_com_error ComErrorFromExcepInfo(HRESULT hr, const EXCEPINFO* excepInfo, REFIID iid)
{
    if (hr != DISP_E_EXCEPTION)
        return _com_error(hr);
    if (excepInfo == nullptr)
        ThrowOleException(E_POINTER);
    const CComPtr<IErrorInfo> info = MakeInfoFromExcepInfo(*excepInfo, iid);
    if (!info)
        return _com_error(DISP_E_EXCEPTION);
    SetErrorInfo(0, info.Get());
    // true: the _com_error adds its own reference, because info still releases its one when this
    // function returns.
    return _com_error(excepInfo->scode, info.Get(), true);
}

bool FormatHResultMessage(HRESULT hr, HMODULE module, bool defaultText, CString& out)
{
    if (!FAILED(hr))
        ThrowOleException(E_FAIL);
    CString text;
    // Module table first, then the system table. Unlike FormatErrorText, the default module is not
    // tried.
    if ((module != nullptr && LookUpMessage(FORMAT_MESSAGE_FROM_HMODULE, module, hr, text)) ||
        LookUpMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, hr, text))
    {
        out = text;
        return true;
    }
    // Without defaultText, an unknown code leaves out untouched and reports false.
    if (!defaultText)
        return false;
    out = UnknownErrorMessage;
    return true;
}

HRESULT ReportHResultErrorInfo(REFCLSID clsid, REFIID iid, HRESULT hr, HMODULE module, bool defaultText)
{
    if (!FAILED(hr))
        ThrowOleException(E_FAIL);
    CString text;
    if (!FormatHResultMessage(hr, module, defaultText, text))
        return CHECK_HRESULT(hr);
    CComBSTR wide;
    // The BSTR is attached so it is freed after SetComErrorInfo returns.
    wide.Attach(text.AllocSysString());
    return CHECK_HRESULT(SetComErrorInfo(clsid, wide, 0, nullptr, iid, hr));
}

void ThrowComError(HRESULT hr)
{
    const _com_error error = MakeComError(hr);
    // _com_raise_error throws with the detached reference; the one InfoOf added goes with the
    // thrown object, while error still releases its own.
    _com_raise_error(hr, InfoOf(error).Detach());
    throw error; // not reached: the raise throws
}

void CheckComResult(bool succeeded, HRESULT hr)
{
    // succeeded alone decides. hr is not checked, so a false flag with a success code raises that
    // success code.
    if (!succeeded)
        ThrowComError(hr);
}

void ThrowIfFailed(HRESULT hr)
{
    CheckComResult(!FAILED(hr), hr);
}
