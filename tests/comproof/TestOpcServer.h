// A minimal OPC DA server object built on the COM layer: test support for the
// cross-process proof, not the product. IOPCCommon, IOPCServer::GetStatus, an
// IOPCShutdown connection point fired from a worker thread, IOPCSyncIO::Read with
// item-state arrays and IOPCBrowse::Browse with a continuation point and nested
// property arrays.
#pragma once

#include "ProofIds.h"
#include "idl/OpcCommon.h"
#include "idl/OpcDa.h"
#include "platform/ComCoClass.h"
#include "platform/ComMap.h"
#include "platform/ComModule.h"
#include "platform/ComObjectRootEx.h"
#include "platform/ConnectionPointContainerImpl.h"
#include "platform/ConnectionPointImpl.h"

#include <string>
#include <thread>

// Resource number passed to DECLARE_REGISTRY_RESOURCEID in the class below.
#define IDR_OPCTESTSERVER 1

// One object carries every interface of the server. The COM map lists IConnectionPointContainer
// but not the IOPCShutdown point itself, so clients reach the shutdown point through
// IConnectionPointContainer::FindConnectionPoint, which finds the single entry of the connection
// point map. The multithreaded model base means calls may arrive on several threads at once.
class CTestOpcServer : public IConnectionPointContainerImpl<CTestOpcServer>,
                       public IConnectionPointImpl<CTestOpcServer, &IID_IOPCShutdown>,
                       public IOPCServer,
                       public IOPCCommon,
                       public IOPCSyncIO,
                       public IOPCBrowse,
                       public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<CTestOpcServer, &CLSID_OpcTestServer>
{
public:
    // The category map that follows marks the class as both an OPC DA 2.0 and an OPC DA 3.0
    // server.
    DECLARE_REGISTRY_RESOURCEID(IDR_OPCTESTSERVER)

    BEGIN_CATEGORY_MAP(CTestOpcServer)
        IMPLEMENTED_CATEGORY(CATID_OPCDAServer20)
        IMPLEMENTED_CATEGORY(CATID_OPCDAServer30)
    END_CATEGORY_MAP()

    BEGIN_COM_MAP(CTestOpcServer)
        COM_INTERFACE_ENTRY(IOPCServer)
        COM_INTERFACE_ENTRY(IOPCCommon)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IOPCSyncIO)
        COM_INTERFACE_ENTRY(IOPCBrowse)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CTestOpcServer)
        CONNECTION_POINT_ENTRY(IID_IOPCShutdown)
    END_CONNECTION_POINT_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();

    // IOPCCommon
    STDMETHOD(SetLocaleID)(LCID dwLcid) override;
    STDMETHOD(GetLocaleID)(LCID* pdwLcid) override;
    STDMETHOD(QueryAvailableLocaleIDs)(DWORD* pdwCount, LCID** pdwLcid) override;
    // The IOPCCommon form takes no locale; the IOPCServer overload further down takes one
    // explicitly.
    STDMETHOD(GetErrorString)(HRESULT dwError, LPWSTR* ppString) override;
    STDMETHOD(SetClientName)(LPCWSTR szName) override;

    // IOPCServer
    STDMETHOD(AddGroup)(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                        LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                        DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk) override;
    STDMETHOD(GetErrorString)(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) override;
    STDMETHOD(GetGroupByName)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override;
    // Under the OPC DA rules, the server allocates the status block with CoTaskMemAlloc and the
    // client frees it.
    STDMETHOD(GetStatus)(OPCSERVERSTATUS** ppServerStatus) override;
    STDMETHOD(RemoveGroup)(OPCHANDLE hServerGroup, BOOL bForce) override;
    STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) override;

    // IOPCSyncIO
    STDMETHOD(Read)(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                    HRESULT** ppErrors) override;
    STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) override;

    // IOPCBrowse
    STDMETHOD(GetProperties)(DWORD dwItemCount, LPWSTR* pszItemIDs, BOOL bReturnPropertyValues,
                             DWORD dwPropertyCount, DWORD* pdwPropertyIDs,
                             OPCITEMPROPERTIES** ppItemProperties) override;
    // pszContinuationPoint goes in and out: a client passes back the text an earlier call returned
    // to resume that browse, and *pbMoreElements says whether another call is needed.
    STDMETHOD(Browse)(LPWSTR szItemID, LPWSTR* pszContinuationPoint, DWORD dwMaxElementsReturned,
                      OPCBROWSEFILTER dwBrowseFilter, LPWSTR szElementNameFilter, LPWSTR szVendorFilter,
                      BOOL bReturnAllProperties, BOOL bReturnPropertyValues, DWORD dwPropertyCount,
                      DWORD* pdwPropertyIDs, BOOL* pbMoreElements, DWORD* pdwCount,
                      OPCBROWSEELEMENT** ppBrowseElements) override;

private:
    HRESULT LookupErrorString(HRESULT code, LPWSTR* text);
    void FireShutdownRequest(const std::wstring& reason);

    // Zero until set, and a zero FILETIME denotes the start of 1601 rather than "no time".
    FILETIME m_startTime{};
    // 0x0409 is the LCID of US English, the locale in use until a client sets another.
    LCID m_lcid = 0x0409;
    std::wstring m_clientName;
    // If this thread is still joinable when the object is destroyed, std::thread's destructor
    // calls std::terminate, so teardown must join or detach it first.
    std::thread m_shutdownThread;
};
