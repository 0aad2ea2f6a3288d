// The server object clients create. For now a small stand-in until the OPC server core
// brings the real one: it answers IUnknown, IOPCCommon and IOPCServer::GetStatus (a
// status without a configuration) and refuses every other call with E_NOTIMPL.
#pragma once

#include "idl/OpcCommon.h"
#include "idl/OpcDa.h"
#include "idl/MBus.h"
#include "platform/ComCoClass.h"
#include "platform/ComMap.h"
#include "platform/ComModule.h"
#include "platform/ComObjectRootEx.h"
#include "resources/resource.h"

class CMBusServer : public IOPCServer,
                    public IOPCCommon,
                    public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<CMBusServer, &CLSID_MBusServer>
{
public:
    // The only locale the server speaks: the system default.
    static constexpr LCID SupportedLocale = LOCALE_SYSTEM_DEFAULT;
    static constexpr WCHAR DefaultVendorInfo[] = L"Zantrel";

    DECLARE_REGISTRY_RESOURCEID(IDR_MBUSSERVER)

    BEGIN_CATEGORY_MAP(CMBusServer)
        IMPLEMENTED_CATEGORY(CATID_OPCDAServer20)
        IMPLEMENTED_CATEGORY(CATID_OPCDAServer30)
    END_CATEGORY_MAP()

    BEGIN_COM_MAP(CMBusServer)
        COM_INTERFACE_ENTRY(IOPCServer)
        COM_INTERFACE_ENTRY(IOPCCommon)
    END_COM_MAP()

    HRESULT FinalConstruct();

    // IOPCCommon
    STDMETHOD(SetLocaleID)(LCID dwLcid) override;
    STDMETHOD(GetLocaleID)(LCID* pdwLcid) override;
    STDMETHOD(QueryAvailableLocaleIDs)(DWORD* pdwCount, LCID** pdwLcid) override;
    STDMETHOD(GetErrorString)(HRESULT dwError, LPWSTR* ppString) override;
    STDMETHOD(SetClientName)(LPCWSTR szName) override;

    // IOPCServer
    STDMETHOD(AddGroup)(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                        LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                        DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk) override;
    STDMETHOD(GetErrorString)(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) override;
    STDMETHOD(GetGroupByName)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override;
    STDMETHOD(GetStatus)(OPCSERVERSTATUS** ppServerStatus) override;
    STDMETHOD(RemoveGroup)(OPCHANDLE hServerGroup, BOOL bForce) override;
    STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) override;

private:
    FILETIME m_startTime{};
    WORD m_version[3] = {};
};
