/*
 * Implements the proof server's COM object: the OPC interfaces the client probes, answered from
 * fixed test data instead of real items. Methods that return memory build it in COM task memory
 * through TaskString and TaskArray, keep it in CComTaskMemPtr and ContentsGuard while filling it,
 * and detach it into the out-parameters only at the end, so a throw inside ExceptionBarrier leaves
 * those out-parameters null. The locale and client name are shared across calls and read or
 * written under the object lock. A client name with FireShutdownPrefix starts a thread that calls
 * every connected IOPCShutdown sink; that thread is joined before the next one starts and in
 * FinalRelease.
 */
#include "TestOpcServer.h"

#include "idl/OpcError.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ExceptionBarrier.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace {

// A copy in COM task memory; std::bad_alloc when memory runs out.
LPWSTR TaskString(const std::wstring& text)
{
    // The size counts the terminator; e.g. L"cp:2" needs 5 wide characters, 10 bytes.
    auto copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

// A zeroed task-memory array of count elements.
template <class T>
CComTaskMemPtr<T> TaskArray(DWORD count)
{
    CComTaskMemPtr<T> array;
    if (!array.Allocate(count))
        throw std::bad_alloc();
    // Zeroing leaves every pointer null and every VARIANT as VT_EMPTY, so fields a method never
    // sets reach the client and the clear functions in a known state.
    std::memset(array.Get(), 0, count * sizeof(T));
    return array;
}

// Frees the contents of filled entries of an array when the call fails half-way; the
// array itself is the caller's CComTaskMemPtr.
template <class T, void (*Clear)(T&)>
class ContentsGuard
{
public:
    explicit ContentsGuard(T* array) noexcept : m_array(array) {}
    // Runs Clear on entries [0, filled) unless Dismiss was called; the loops raise filled in their
    // step, so an entry counts once its body finishes or is left with continue.
    ~ContentsGuard()
    {
        if (m_array)
            for (DWORD i = 0; i < filled; ++i)
                Clear(m_array[i]);
    }
    // Called once the arrays are about to go to the caller, who then owns their contents.
    void Dismiss() noexcept { m_array = nullptr; }
    DWORD filled = 0;

private:
    T* m_array;
};

void ClearItemState(OPCITEMSTATE& state)
{
    VariantClear(&state.vDataValue);
}

void ClearBrowseElement(OPCBROWSEELEMENT& element)
{
    CoTaskMemFree(element.szName);
    CoTaskMemFree(element.szItemID);
    OPCITEMPROPERTY* properties = element.ItemProperties.pItemProperties;
    for (DWORD i = 0; properties && i < element.ItemProperties.dwNumProperties; ++i) {
        CoTaskMemFree(properties[i].szItemID);
        CoTaskMemFree(properties[i].szDescription);
        VariantClear(&properties[i].vValue);
    }
    // The property array is freed after its entries; CoTaskMemFree accepts null for an element
    // without properties.
    CoTaskMemFree(properties);
}

FILETIME Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return now;
}

// Time stamp of every value the server reads: 2024-01-02 03:04:05 UTC.
constexpr ULONGLONG ValueTimeStamp = 133486358450000000ull;

} // namespace

HRESULT CTestOpcServer::FinalConstruct()
{
    // Taken once per object; GetStatus reports it as ftStartTime.
    m_startTime = Now();
    return S_OK;
}

void CTestOpcServer::FinalRelease()
{
    // Waits for a running ShutdownRequest thread, which uses this object, before the object goes
    // away.
    if (m_shutdownThread.joinable())
        m_shutdownThread.join();
}

STDMETHODIMP CTestOpcServer::SetLocaleID(LCID dwLcid)
{
    ObjectLock lock(this);
    // Only the two ids that QueryAvailableLocaleIDs lists are accepted; any other id leaves m_lcid
    // unchanged.
    if (dwLcid != 0x0409 && dwLcid != 0x0407)
        return E_INVALIDARG;
    m_lcid = dwLcid;
    return S_OK;
}

STDMETHODIMP CTestOpcServer::GetLocaleID(LCID* pdwLcid)
{
    if (!pdwLcid)
        return E_INVALIDARG;
    ObjectLock lock(this);
    *pdwLcid = m_lcid;
    return S_OK;
}

STDMETHODIMP CTestOpcServer::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid)
{
    if (!pdwCount || !pdwLcid)
        return E_INVALIDARG;
    *pdwCount = 0;
    *pdwLcid = nullptr;
    // The out-parameters were emptied first, so they stay empty if the allocation throws.
    return ExceptionBarrier([&] {
        CComTaskMemPtr<LCID> ids = TaskArray<LCID>(2);
        ids[0] = 0x0409;
        ids[1] = 0x0407;
        *pdwLcid = ids.Detach();
        *pdwCount = 2;
        return S_OK;
    });
}

STDMETHODIMP CTestOpcServer::GetErrorString(HRESULT dwError, LPWSTR* ppString)
{
    return LookupErrorString(dwError, ppString);
}

STDMETHODIMP CTestOpcServer::SetClientName(LPCWSTR szName)
{
    if (!szName)
        return E_INVALIDARG;
    return ExceptionBarrier([&] {
        ObjectLock lock(this);
        m_clientName = szName;
        // compare clamps the length to the name's size, so a name shorter than the prefix simply
        // does not match.
        size_t prefix = std::wcslen(FireShutdownPrefix);
        if (m_clientName.compare(0, prefix, FireShutdownPrefix) == 0) {
            // A std::thread still joinable must not be assigned over, so the previous request's
            // thread is joined first, while the lock is held.
            if (m_shutdownThread.joinable())
                m_shutdownThread.join();
            std::wstring reason = m_clientName.substr(prefix);
            // The reason is copied into the lambda because m_clientName can change before the
            // thread runs.
            m_shutdownThread = std::thread([this, reason] { FireShutdownRequest(reason); });
        }
        return S_OK;
    });
}

STDMETHODIMP CTestOpcServer::AddGroup(LPCWSTR, BOOL, DWORD, OPCHANDLE, LONG*, FLOAT*, DWORD, OPCHANDLE*, DWORD*,
                                      REFIID, LPUNKNOWN*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestOpcServer::GetErrorString(HRESULT dwError, LCID, LPWSTR* ppString)
{
    return LookupErrorString(dwError, ppString);
}

STDMETHODIMP CTestOpcServer::GetGroupByName(LPCWSTR, REFIID, LPUNKNOWN* ppUnk)
{
    if (ppUnk)
        *ppUnk = nullptr;
    // No groups exist, so every name is unknown.
    return E_INVALIDARG;
}

STDMETHODIMP CTestOpcServer::GetStatus(OPCSERVERSTATUS** ppServerStatus)
{
    if (!ppServerStatus)
        return E_INVALIDARG;
    *ppServerStatus = nullptr;
    return ExceptionBarrier([&] {
        ObjectLock lock(this);
        CComTaskMemPtr<OPCSERVERSTATUS> status = TaskArray<OPCSERVERSTATUS>(1);
        status->ftStartTime = m_startTime;
        status->ftCurrentTime = Now();
        status->dwServerState = OPC_STATUS_RUNNING;
        status->dwGroupCount = 0;
        status->dwBandWidth = 0xFFFFFFFF;
        status->wMajorVersion = 1;
        status->wMinorVersion = 2;
        status->wBuildNumber = 3;
        status->szVendorInfo = TaskString(ProofVendorInfo);
        *ppServerStatus = status.Detach();
        return S_OK;
    });
}

STDMETHODIMP CTestOpcServer::RemoveGroup(OPCHANDLE, BOOL)
{
    return E_FAIL;
}

STDMETHODIMP CTestOpcServer::CreateGroupEnumerator(OPCENUMSCOPE, REFIID, LPUNKNOWN* ppUnk)
{
    if (!ppUnk)
        return E_INVALIDARG;
    *ppUnk = nullptr;
    return S_FALSE; // no groups
}

// Handle h reads VT_I4 h*10, VT_BSTR "value-h" or VT_R8 h+0.5 (by h mod 3), client handle
// h+1000, good quality; handle 0 is invalid.
STDMETHODIMP CTestOpcServer::Read(OPCDATASOURCE, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                                  HRESULT** ppErrors)
{
    if (!ppItemValues || !ppErrors)
        return E_INVALIDARG;
    *ppItemValues = nullptr;
    *ppErrors = nullptr;
    // Checked after the out-parameters are cleared, so even a rejected call hands back null
    // arrays.
    if (dwCount == 0 || !phServer)
        return E_INVALIDARG;
    return ExceptionBarrier([&] {
        CComTaskMemPtr<OPCITEMSTATE> states = TaskArray<OPCITEMSTATE>(dwCount);
        CComTaskMemPtr<HRESULT> errors = TaskArray<HRESULT>(dwCount);
        // Declared after the arrays so it is destroyed first, clearing VARIANT contents before the
        // arrays themselves are freed.
        ContentsGuard<OPCITEMSTATE, ClearItemState> guard(states);
        HRESULT result = S_OK;
        for (DWORD i = 0; i < dwCount; ++i, ++guard.filled) {
            OPCHANDLE handle = phServer[i];
            OPCITEMSTATE& state = states[i];
            VariantInit(&state.vDataValue);
            if (handle == 0) {
                errors[i] = OPC_E_INVALIDHANDLE;
                // One bad handle makes the whole call S_FALSE; that entry keeps zeroed fields and
                // an empty VARIANT.
                result = S_FALSE;
                continue;
            }
            state.hClient = handle + 1000;
            // The 64-bit constant is split into FILETIME's low and high halves.
            state.ftTimeStamp.dwLowDateTime = static_cast<DWORD>(ValueTimeStamp);
            state.ftTimeStamp.dwHighDateTime = static_cast<DWORD>(ValueTimeStamp >> 32);
            state.wQuality = OPC_QUALITY_GOOD;
            if (handle % 3 == 1) {
                state.vDataValue.vt = VT_I4;
                state.vDataValue.lVal = static_cast<LONG>(handle * 10);
            } else if (handle % 3 == 2) {
                std::wstring text = L"value-" + std::to_wstring(handle);
                // vt is set only after the allocation succeeds, so a failed SysAllocString leaves
                // VT_EMPTY for the guard to clear.
                state.vDataValue.bstrVal = SysAllocString(text.c_str());
                if (!state.vDataValue.bstrVal)
                    throw std::bad_alloc();
                state.vDataValue.vt = VT_BSTR;
            } else {
                state.vDataValue.vt = VT_R8;
                // e.g. handle 3 reads 3.5.
                state.vDataValue.dblVal = handle + 0.5;
            }
            errors[i] = S_OK;
        }
        guard.Dismiss();
        *ppItemValues = states.Detach();
        *ppErrors = errors.Detach();
        return result;
    });
}

STDMETHODIMP CTestOpcServer::Write(DWORD, OPCHANDLE*, VARIANT*, HRESULT** ppErrors)
{
    if (ppErrors)
        *ppErrors = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CTestOpcServer::GetProperties(DWORD, LPWSTR*, BOOL, DWORD, DWORD*, OPCITEMPROPERTIES** ppItemProperties)
{
    if (ppItemProperties)
        *ppItemProperties = nullptr;
    return E_NOTIMPL;
}

// Elements "Meter1".."Meter5", at most dwMaxElementsReturned per call (0: all); the
// continuation point "cp:<index>" names where the next call goes on. Each element may
// carry two properties: 1 (data type, VT_I2 index) and 101 (description, VT_BSTR).
STDMETHODIMP CTestOpcServer::Browse(LPWSTR, LPWSTR* pszContinuationPoint, DWORD dwMaxElementsReturned,
                                    OPCBROWSEFILTER, LPWSTR, LPWSTR, BOOL bReturnAllProperties,
                                    BOOL bReturnPropertyValues, DWORD, DWORD*, BOOL* pbMoreElements, DWORD* pdwCount,
                                    OPCBROWSEELEMENT** ppBrowseElements)
{
    if (!pszContinuationPoint || !pbMoreElements || !pdwCount || !ppBrowseElements)
        return E_INVALIDARG;
    *pbMoreElements = FALSE;
    *pdwCount = 0;
    *ppBrowseElements = nullptr;
    return ExceptionBarrier([&]() -> HRESULT {
        DWORD first = 0;
        // A null or empty point starts at the first element; otherwise the number after "cp:" is
        // the 0-based index to go on from. Text that does not parse, or an index of
        // BrowseElementCount or more, is rejected before the old point is freed.
        if (*pszContinuationPoint && **pszContinuationPoint) {
            if (std::swscanf(*pszContinuationPoint, L"cp:%lu", &first) != 1 || first >= BrowseElementCount)
                return OPC_E_INVALIDCONTINUATIONPOINT;
        }
        // e.g. first 4 with a maximum of 2: five minus four leaves 1 element, below the maximum.
        DWORD count = BrowseElementCount - first;
        if (dwMaxElementsReturned && dwMaxElementsReturned < count)
            count = dwMaxElementsReturned;
        CComTaskMemPtr<OPCBROWSEELEMENT> elements = TaskArray<OPCBROWSEELEMENT>(count);
        ContentsGuard<OPCBROWSEELEMENT, ClearBrowseElement> guard(elements);
        for (DWORD i = 0; i < count; ++i, ++guard.filled) {
            // Names are 1-based, so first 2 and i 0 give "Meter3".
            DWORD index = first + i + 1;
            OPCBROWSEELEMENT& element = elements[i];
            element.szName = TaskString(L"Meter" + std::to_wstring(index));
            element.szItemID = TaskString(L"Bus.Meter" + std::to_wstring(index));
            element.dwFlagValue = OPC_BROWSE_ISITEM;
            // Without bReturnAllProperties the element keeps the zeroed null property array and a
            // count of 0.
            if (!bReturnAllProperties)
                continue;
            CComTaskMemPtr<OPCITEMPROPERTY> properties = TaskArray<OPCITEMPROPERTY>(2);
            // Detached at once so that the element owns the array and ClearBrowseElement frees it
            // if a later step throws.
            element.ItemProperties.pItemProperties = properties.Detach();
            element.ItemProperties.dwNumProperties = 2;
            OPCITEMPROPERTY* property = element.ItemProperties.pItemProperties;
            property[0].vtDataType = VT_I2;
            property[0].dwPropertyID = 1;
            property[0].szDescription = TaskString(L"Item Canonical DataType");
            property[1].vtDataType = VT_BSTR;
            property[1].dwPropertyID = 101;
            property[1].szDescription = TaskString(L"Item Description");
            // Without bReturnPropertyValues both values stay VT_EMPTY from the zeroed array.
            if (bReturnPropertyValues) {
                property[0].vValue.vt = VT_I2;
                property[0].vValue.iVal = static_cast<SHORT>(index);
                std::wstring text = L"Meter " + std::to_wstring(index) + L" \x00FC";
                property[1].vValue.bstrVal = SysAllocString(text.c_str());
                if (!property[1].vValue.bstrVal)
                    throw std::bad_alloc();
                property[1].vValue.vt = VT_BSTR;
            }
        }
        DWORD next = first + count;
        // After the last element no continuation point is returned, which is what ends the
        // client's loop.
        LPWSTR continuation = next < BrowseElementCount ? TaskString(L"cp:" + std::to_wstring(next)) : nullptr;
        // The caller's old point is freed only after every allocation that could throw, so a
        // failed call leaves it with the caller.
        CoTaskMemFree(*pszContinuationPoint);
        *pszContinuationPoint = continuation;
        guard.Dismiss();
        *ppBrowseElements = elements.Detach();
        *pdwCount = count;
        return S_OK;
    });
}

HRESULT CTestOpcServer::LookupErrorString(HRESULT code, LPWSTR* text)
{
    if (!text)
        return E_INVALIDARG;
    *text = nullptr;
    return ExceptionBarrier([&]() -> HRESULT {
        if (code == OPC_E_INVALIDHANDLE) {
            *text = TaskString(InvalidHandleText);
            return S_OK;
        }
        // Read under the same lock that SetClientName writes the name under.
        if (code == ClientNameEchoCode) {
            ObjectLock lock(this);
            *text = TaskString(L"client: " + m_clientName);
            return S_OK;
        }
        // Any other code fails with E_INVALIDARG and leaves the text null.
        return E_INVALIDARG;
    });
}

// Runs on its own thread: every connected sink of the snapshot gets the request.
void CTestOpcServer::FireShutdownRequest(const std::wstring& reason)
{
    // The thread joins the multithreaded apartment itself; if that fails, no sink is called.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return;
    {
        // The inner block releases every interface before CoUninitialize.
        CComPtr<IEnumConnections> connections;
        if (SUCCEEDED(EnumConnections(&connections))) {
            CONNECTDATA data{};
            // One connection per Next call; each returned pUnk carries a reference that Attach
            // hands to sink, which releases it.
            while (connections->Next(1, &data, nullptr) == S_OK) {
                CComPtr<IUnknown> sink;
                sink.Attach(data.pUnk);
                CComPtr<IOPCShutdown> shutdown;
                // Sinks without IOPCShutdown are skipped, and the result of ShutdownRequest is
                // ignored.
                if (SUCCEEDED(sink.QueryInterface(IID_IOPCShutdown, &shutdown)))
                    shutdown->ShutdownRequest(reason.c_str());
            }
        }
    }
    CoUninitialize();
}
