/*
 * Implements the IOPCCommon calls of the server object. Each COM method runs inside
 * ExceptionBarrier under the object lock and checks its pointers before touching state. Locale and
 * client name change only when the new value differs, and the matching virtual hook then gets the
 * old value. Error texts come from LookupErrorString first; FormatMessageA is asked only when that
 * misses, and the result is copied into COM task memory for the caller.
 */
#include "opcserver/runtime/QELCommon.h"

#include "foundation/com/CoTaskStrings.h"
#include "foundation/com/HResultTrap.h"
#include "opcserver/base/OPCErrorTexts.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ExceptionBarrier.h"

CQELCommon::CQELCommon()
{
    // The set is seeded with the locale m_lcid starts at, so that value is accepted by SetLocaleID
    // and QueryAvailableLocaleIDs has one entry to return.
    m_availableLcids.Add(LOCALE_SYSTEM_DEFAULT);
}

CQELCommon::~CQELCommon() = default;

STDMETHODIMP CQELCommon::SetLocaleID(LCID dwLcid)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // A locale outside the available set is refused before anything changes, so m_lcid stays
        // one of them.
        if (!m_availableLcids.Contains(dwLcid))
            return CHECK_HRESULT(E_INVALIDARG);
        if (dwLcid != m_lcid)
        {
            // Setting the current locale again does nothing; on a real change the hook runs after
            // m_lcid already holds the new value and receives the previous one.
            const DWORD old = m_lcid;
            m_lcid = dwLcid;
            OnLocaleIDChanged(old);
        }
        return S_OK;
    });
}

STDMETHODIMP CQELCommon::GetLocaleID(LCID* pdwLcid)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (pdwLcid == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *pdwLcid = m_lcid;
        return S_OK;
    });
}

STDMETHODIMP CQELCommon::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // Both outputs are cleared first, so a caller that passes one valid pointer still gets
        // zero or NULL in it when the call fails with E_INVALIDARG.
        if (pdwCount != nullptr)
            *pdwCount = 0;
        if (pdwLcid != nullptr)
            *pdwLcid = nullptr;
        if (pdwCount == nullptr || pdwLcid == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        const INT_PTR count = m_availableLcids.GetCount();
        if (count == 0)
            return E_FAIL;
        CComTaskMemPtr<LCID> locales;
        if (!locales.Allocate(static_cast<size_t>(count)))
            return E_OUTOFMEMORY;
        INT_PTR index = 0;
        POSITION position = m_availableLcids.GetStartPosition();
        while (position != nullptr)
            locales.Get()[index++] = m_availableLcids.GetNext(position);
        *pdwLcid = locales.Detach();
        *pdwCount = static_cast<DWORD>(count);
        return S_OK;
    });
}

STDMETHODIMP CQELCommon::GetErrorString(HRESULT dwError, LPWSTR* ppString)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (ppString == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        return FormatErrorString(dwError, m_lcid, ppString);
    });
}

STDMETHODIMP CQELCommon::SetClientName(LPCWSTR szName)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        const CString name(szName);
        // The names are compared by content, so the hook runs only when the name really differs.
        if (name != m_clientName)
        {
            const CString old = m_clientName;
            m_clientName = name;
            OnClientNameChanged(old);
        }
        return S_OK;
    });
}

CString CQELCommon::GetClientName()
{
    ObjectLock lock(this);
    return m_clientName;
}

HRESULT CQELCommon::FormatErrorString(HRESULT code, LCID lcid, LPWSTR* text)
{
    EnsureArgument(text != nullptr);
    CString found;
    if (!LookupErrorString(code, lcid, found))
    {
        char buffer[SystemErrorTextLength] = {};
        // The buffer length counts the terminating NUL, so at most SystemErrorTextLength - 1
        // characters of the system text fit.
        const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                            static_cast<DWORD>(code), lcid, buffer, SystemErrorTextLength, nullptr);
        if (length == 0)
            return E_FAIL;
        // Up to the first NUL; the line break of a system text stays.
        found = buffer;
    }
    return CoTaskAllocStringA(found, text, false);
}

bool CQELCommon::LookupErrorString(HRESULT code, LCID, CString& text)
{
    // The LCID is ignored here: the text depends only on the code and m_errorTextMode, while an
    // override may use it.
    return LookupOPCErrorText(code, m_errorTextMode, text);
}

// Both hooks do nothing by default; a derived object overrides them to react to the change.
void CQELCommon::OnLocaleIDChanged(DWORD) {}
void CQELCommon::OnClientNameChanged(LPCSTR) {}
