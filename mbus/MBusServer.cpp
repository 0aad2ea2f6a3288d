#include "mbus/MBusServer.h"

#include "foundation/com/CoTaskStrings.h"
#include "foundation/time/FileTime.h"
#include "foundation/text/VersionInfo.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ExceptionBarrier.h"
#include "platform/String.h"

namespace
{
// The text of a system or OPC error code; empty when there is none.
CString ErrorText(HRESULT code)
{
    char* buffer = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    CString text(length != 0 ? buffer : "");
    LocalFree(buffer);
    text.TrimRight();
    return text;
}
} // namespace

HRESULT CMBusServer::FinalConstruct()
{
    return ExceptionBarrier([&] {
        m_startTime = GetCurrentFileTime();
        // major.minor.build of the program's file version.
        CVersionInfo version(static_cast<HMODULE>(nullptr));
        VS_FIXEDFILEINFO* info = nullptr;
        if (version.Request()) {
            if (version.GetFixedFileInfo(&info) && info != nullptr) {
                m_version[0] = HIWORD(info->dwFileVersionMS);
                m_version[1] = LOWORD(info->dwFileVersionMS);
                m_version[2] = HIWORD(info->dwFileVersionLS);
            }
            version.Release();
        }
        return S_OK;
    });
}

STDMETHODIMP CMBusServer::SetLocaleID(LCID dwLcid)
{
    return dwLcid == SupportedLocale ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CMBusServer::GetLocaleID(LCID* pdwLcid)
{
    if (!pdwLcid)
        return E_INVALIDARG;
    *pdwLcid = SupportedLocale;
    return S_OK;
}

STDMETHODIMP CMBusServer::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid)
{
    if (!pdwCount || !pdwLcid)
        return E_INVALIDARG;
    *pdwCount = 0;
    *pdwLcid = nullptr;
    CComTaskMemPtr<LCID> locales;
    if (!locales.Allocate(1))
        return E_OUTOFMEMORY;
    locales.Get()[0] = SupportedLocale;
    *pdwLcid = locales.Detach();
    *pdwCount = 1;
    return S_OK;
}

STDMETHODIMP CMBusServer::GetErrorString(HRESULT dwError, LPWSTR* ppString)
{
    if (!ppString)
        return E_INVALIDARG;
    *ppString = nullptr;
    return ExceptionBarrier([&] {
        CString text = ErrorText(dwError);
        if (text.IsEmpty())
            return E_INVALIDARG;
        return CoTaskAllocStringA(text, ppString, false);
    });
}

STDMETHODIMP CMBusServer::SetClientName(LPCWSTR)
{
    return S_OK;
}

STDMETHODIMP CMBusServer::AddGroup(LPCWSTR, BOOL, DWORD, OPCHANDLE, LONG*, FLOAT*, DWORD, OPCHANDLE*, DWORD*, REFIID,
                                   LPUNKNOWN*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMBusServer::GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString)
{
    if (dwLocale != SupportedLocale && dwLocale != LOCALE_NEUTRAL)
        return E_INVALIDARG;
    return GetErrorString(dwError, ppString);
}

STDMETHODIMP CMBusServer::GetGroupByName(LPCWSTR, REFIID, LPUNKNOWN*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMBusServer::GetStatus(OPCSERVERSTATUS** ppServerStatus)
{
    if (!ppServerStatus)
        return E_INVALIDARG;
    *ppServerStatus = nullptr;
    return ExceptionBarrier([&] {
        CComTaskMemPtr<OPCSERVERSTATUS> status;
        if (!status.Allocate(1))
            return E_OUTOFMEMORY;
        ZeroMemory(status.Get(), sizeof(OPCSERVERSTATUS));
        status->ftStartTime = m_startTime;
        status->ftCurrentTime = GetCurrentFileTime();
        // No configuration is loaded in this build.
        status->dwServerState = OPC_STATUS_NOCONFIG;
        status->dwBandWidth = 0xFFFFFFFF;
        status->wMajorVersion = m_version[0];
        status->wMinorVersion = m_version[1];
        status->wBuildNumber = m_version[2];
        HRESULT hr = CoTaskAllocStringW(DefaultVendorInfo, &status->szVendorInfo, false);
        if (FAILED(hr))
            return hr;
        *ppServerStatus = status.Detach();
        return S_OK;
    });
}

STDMETHODIMP CMBusServer::RemoveGroup(OPCHANDLE, BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMBusServer::CreateGroupEnumerator(OPCENUMSCOPE, REFIID, LPUNKNOWN* ppUnk)
{
    if (ppUnk)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}
