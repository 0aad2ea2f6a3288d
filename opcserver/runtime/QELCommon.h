// IOPCCommon of the server object: the locale (only LOCALE_SYSTEM_DEFAULT), the client
// name and the error texts. The text lookup is shared with IOPCServer::GetErrorString,
// which passes its own locale. Every method holds the object lock for its whole body.
//
// The server object derives from it and declares the COM map.
#pragma once

#include "foundation/mixins/Set.h"
#include "idl/OpcCommon.h"
#include "platform/ComMultiThreadModel.h"
#include "platform/ComObjectRootEx.h"
#include "platform/Object.h"
#include "platform/String.h"

#include <windows.h>

inline constexpr char DefaultClientName[] = "@@('n/a')";
// Characters of a system message text, the NUL included.
inline constexpr DWORD SystemErrorTextLength = 1024;

class CQELCommon : public virtual CObject, public CComObjectRootEx<CComMultiThreadModel>, public IOPCCommon
{
public:
    CQELCommon();
    ~CQELCommon() override;

    STDMETHOD(SetLocaleID)(LCID dwLcid) override;
    STDMETHOD(GetLocaleID)(LCID* pdwLcid) override;
    STDMETHOD(QueryAvailableLocaleIDs)(DWORD* pdwCount, LCID** pdwLcid) override;
    STDMETHOD(GetErrorString)(HRESULT dwError, LPWSTR* ppString) override;
    STDMETHOD(SetClientName)(LPCWSTR szName) override;

    // The table's text, else the system's message text in that locale; E_FAIL when
    // there is neither. The text comes as a copy in COM task memory.
    HRESULT FormatErrorString(HRESULT code, LCID lcid, LPWSTR* text);
    void SetErrorTextMode(int mode) { m_errorTextMode = mode; }
    LCID GetCurrentLocale() const { return m_lcid; }
    CString GetClientName();

protected:
    virtual void OnLocaleIDChanged(DWORD oldLcid);
    virtual void OnClientNameChanged(LPCSTR oldName);
    // The OPC texts; the server object answers its runtime codes in front of them.
    virtual bool LookupErrorString(HRESULT code, LCID lcid, CString& text);

private:
    DWORD m_lcid = LOCALE_SYSTEM_DEFAULT;
    CString m_clientName = DefaultClientName;
    int m_errorTextMode = 0;
    CSet<DWORD, DWORD> m_availableLcids;
};
