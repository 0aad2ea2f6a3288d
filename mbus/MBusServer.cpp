/*
 * Implements the OPC server object that clients create. It registers itself with the module's
 * component when built and unregisters in its final release. Every client entry point holds a
 * CRunningCall over m_runningCalls for its whole run, and WaitForCallsToEnd polls that counter
 * until it reads zero or the time runs out. Locale, client-name and error-text calls go to the
 * common base, and the group methods answer E_NOTIMPL. The status call and the locale-checked
 * error-text call run under the object lock.
 */
#include "mbus/MBusServer.h"

#include "foundation/com/CoTaskStrings.h"
#include "foundation/com/HResultTrap.h"
#include "opcserver/base/OPCErrorTexts.h"
#include "opcserver/runtime/QELComponent.h"
#include "opcserver/runtime/QELModule.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

namespace
{
// How often WaitForCallsToEnd looks again.
constexpr DWORD RunningCallPoll = 5;
}

CMBusServer::CMBusServer()
{
    SetErrorTextMode(ErrorTextModeDataAccess);
}

HRESULT CMBusServer::FinalConstruct()
{
    return ExceptionBarrier([&] {
        CQELModule* module = CQELModule::GetInstance();
        EnsureArgument(module != nullptr);
        m_component = dynamic_cast<CQELComponent*>(module->GetComponent());
        EnsureArgument(m_component != nullptr);
        m_component->RegisterServer(this);
        // This is set only after RegisterServer returns, so FinalRelease unregisters only a server
        // that was registered.
        m_registered = true;
        return S_OK;
    });
}

void CMBusServer::FinalRelease()
{
    CRunningCall call(m_runningCalls);
    // This is set before unregistering, so a concurrent GetShutdownConnections answers S_FALSE
    // instead of enumerating this server's sinks.
    m_inFinalRelease = true;
    if (m_registered)
        m_component->UnregisterServer(this);
    m_registered = false;
}

STDMETHODIMP CMBusServer::SetLocaleID(LCID dwLcid)
{
    CRunningCall call(m_runningCalls);
    return CQELCommon::SetLocaleID(dwLcid);
}

STDMETHODIMP CMBusServer::GetLocaleID(LCID* pdwLcid)
{
    CRunningCall call(m_runningCalls);
    return CQELCommon::GetLocaleID(pdwLcid);
}

STDMETHODIMP CMBusServer::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid)
{
    CRunningCall call(m_runningCalls);
    return CQELCommon::QueryAvailableLocaleIDs(pdwCount, pdwLcid);
}

STDMETHODIMP CMBusServer::GetErrorString(HRESULT dwError, LPWSTR* ppString)
{
    CRunningCall call(m_runningCalls);
    return CQELCommon::GetErrorString(dwError, ppString);
}

STDMETHODIMP CMBusServer::SetClientName(LPCWSTR szName)
{
    CRunningCall call(m_runningCalls);
    return CQELCommon::SetClientName(szName);
}

STDMETHODIMP CMBusServer::AddGroup(LPCWSTR, BOOL, DWORD, OPCHANDLE, LONG*, FLOAT*, DWORD, OPCHANDLE*, DWORD*, REFIID,
                                   LPUNKNOWN* ppUnk)
{
    CRunningCall call(m_runningCalls);
    // The out pointer is null whenever E_NOTIMPL comes back.
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CMBusServer::GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (ppString == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppString = nullptr;
        // Only LOCALE_SYSTEM_DEFAULT and NeutralLocale are accepted; any other locale gives
        // E_INVALIDARG with *ppString null.
        if (dwLocale != LOCALE_SYSTEM_DEFAULT && dwLocale != NeutralLocale)
            return CHECK_HRESULT(E_INVALIDARG);
        return FormatErrorString(dwError, dwLocale, ppString);
    });
}

STDMETHODIMP CMBusServer::GetGroupByName(LPCWSTR, REFIID, LPUNKNOWN* ppUnk)
{
    CRunningCall call(m_runningCalls);
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CMBusServer::GetStatus(OPCSERVERSTATUS** ppServerStatus)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (ppServerStatus == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppServerStatus = nullptr;
        CComTaskMemPtr<OPCSERVERSTATUS> status;
        if (!status.Allocate(1))
            return E_OUTOFMEMORY;
        ZeroMemory(status.Get(), sizeof(OPCSERVERSTATUS));
        status->ftStartTime = m_component->GetStartTime();
        status->ftCurrentTime = m_component->GetCurrentTime();
        status->dwServerState = static_cast<OPCSERVERSTATE>(m_component->GetServerState());
        status->dwBandWidth = m_component->GetBandWidth();
        m_component->GetVersion(&status->wMajorVersion, &status->wMinorVersion, &status->wBuildNumber);
        // *ppServerStatus was nulled first and gets the block only after this last step succeeds,
        // so every failure leaves it null.
        const HRESULT hr = CoTaskAllocCString(m_component->GetVendorName(), &status->szVendorInfo, false);
        if (FAILED(hr))
            return hr;
        *ppServerStatus = status.Detach();
        return S_OK;
    });
}

STDMETHODIMP CMBusServer::RemoveGroup(OPCHANDLE, BOOL)
{
    CRunningCall call(m_runningCalls);
    return E_NOTIMPL;
}

STDMETHODIMP CMBusServer::CreateGroupEnumerator(OPCENUMSCOPE, REFIID, LPUNKNOWN* ppUnk)
{
    CRunningCall call(m_runningCalls);
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}

bool CMBusServer::LookupErrorString(HRESULT code, LCID lcid, CString& text)
{
    // The runtime table is asked first, and the common lookup runs only when it finds no text.
    return LookupRuntimeErrorText(code, text) || CQELCommon::LookupErrorString(code, lcid, text);
}

void CMBusServer::SetSyncTransactionTimeout(DWORD milliseconds)
{
    CQELGroupParameters::SetSyncTransactionTimeout(milliseconds);
}

HRESULT CMBusServer::GetShutdownConnections(IEnumConnections** connections)
{
    EnsureArgument(connections != nullptr);
    *connections = nullptr;
    // Without the object lock: a call that holds it through a long device wait must not
    // hold up the component's notification of every other server. The sink list has a
    // lock of its own. A server that is going is never revived by the snapshot.
    if (m_inFinalRelease)
        return S_FALSE;
    return EnumConnections(connections);
}

void CMBusServer::DisconnectClients()
{
    // CoDisconnectObject cuts the remote connections to this object, while local references stay.
    CoDisconnectObject(static_cast<IOPCServer*>(this), 0);
}

bool CMBusServer::WaitForCallsToEnd(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (m_runningCalls.load() != 0)
    {
        // Unsigned subtraction survives the tick counter's wrap: a start of 0xFFFFFFF0 and a
        // current tick of 0x10 give 0x20 ms elapsed. With milliseconds 0, any running call gives
        // false at once.
        if (GetTickCount() - start >= milliseconds)
            return false;
        // The count is checked again every 5 ms until it reaches zero or the time is up.
        Sleep(RunningCallPoll);
    }
    return true;
}

void CMBusServer::Destroy()
{
    // The object's destructor runs the final release whatever the reference count.
    delete this;
}
