// The server object clients create. It takes IOPCCommon from the common server part,
// reports the component's status through IOPCServer::GetStatus, registers with the
// component for its lifetime and offers the IOPCShutdown connection point through which
// the component asks clients to go. Groups come with the OPC server objects; until
// then the other IOPCServer methods answer E_NOTIMPL.
//
// Every COM method counts itself as a running call, and so does the final release, so
// that an unload waits for calls that were running when the clients were cut off.
#pragma once

#include "idl/MBus.h"
#include "idl/OpcCommon.h"
#include "idl/OpcDa.h"
#include "opcserver/runtime/AbstractServer.h"
#include "opcserver/runtime/QELCommon.h"
#include "opcserver/runtime/QELGroupParameters.h"
#include "platform/ComCoClass.h"
#include "platform/ComMap.h"
#include "platform/ComModule.h"
#include "platform/ConnectionPointContainerImpl.h"
#include "platform/ConnectionPointImpl.h"
#include "resources/resource.h"

#include <atomic>

class CQELComponent;

class CMBusServer : public IOPCServer,
                    public CQELCommon,
                    public IConnectionPointContainerImpl<CMBusServer>,
                    public IConnectionPointImpl<CMBusServer, &IID_IOPCShutdown>,
                    public CAbstractServer,
                    public CQELGroupParameters,
                    public CComCoClass<CMBusServer, &CLSID_MBusServer>
{
public:
    // IOPCServer::GetErrorString also accepts the neutral locale.
    static constexpr LCID NeutralLocale = LOCALE_NEUTRAL;

    DECLARE_REGISTRY_RESOURCEID(IDR_MBUSSERVER)

    BEGIN_CATEGORY_MAP(CMBusServer)
        IMPLEMENTED_CATEGORY(CATID_OPCDAServer20)
        IMPLEMENTED_CATEGORY(CATID_OPCDAServer30)
    END_CATEGORY_MAP()

    BEGIN_COM_MAP(CMBusServer)
        COM_INTERFACE_ENTRY(IOPCServer)
        COM_INTERFACE_ENTRY(IOPCCommon)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CMBusServer)
        CONNECTION_POINT_ENTRY(IID_IOPCShutdown)
    END_CONNECTION_POINT_MAP()

    CMBusServer();
    // Binds to the module's single component and registers with it.
    HRESULT FinalConstruct();
    // Unregisters from the component.
    void FinalRelease();

    // IOPCCommon, counted as running calls.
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

    // What the component asks of a server.
    void SetSyncTransactionTimeout(DWORD milliseconds) override;
    HRESULT GetShutdownConnections(IEnumConnections** connections) override;
    void DisconnectClients() override;
    bool WaitForCallsToEnd(DWORD milliseconds) override;
    void Destroy() override;

protected:
    // The server's runtime codes, then the OPC texts.
    bool LookupErrorString(HRESULT code, LCID lcid, CString& text) override;

private:
    // Counts one running call for a scope.
    class CRunningCall
    {
    public:
        explicit CRunningCall(std::atomic<LONG>& count) : m_count(count) { ++m_count; }
        ~CRunningCall() { --m_count; }
        CRunningCall(const CRunningCall&) = delete;
        CRunningCall& operator=(const CRunningCall&) = delete;

    private:
        std::atomic<LONG>& m_count;
    };

    CQELComponent* m_component = nullptr;
    bool m_registered = false;
    std::atomic<bool> m_inFinalRelease{false};
    std::atomic<LONG> m_runningCalls{0};
};
