// The server object an OPC client creates, one per connection. It binds to the
// process's one component, owns the client's groups and a hidden private group, runs
// a periodic-callback thread that fires its groups' data-change and keep-alive callbacks
// at their due times, and an IO-completion thread that hands finished device IO back to
// the groups, offers the IOPCShutdown connection point and takes IOPCCommon from the
// common server part.
//
// Locks, outermost first: the object lock, a group's lock, the alive token's lock (a
// group enumerator's Reset), the group-names lock (group-name map, name counter,
// earliest due time), the group-handle map's lock, the response queue's lock. Nothing
// waits for a group's lock while holding the group-names lock or the group-handle map's
// lock: groups are taken out of service with a reference held and both locks left.
//
// Every COM method counts itself as a running call, and so does the final release, so
// that an unload waits for calls that were running when the clients were cut off. Once
// they are cut off, every COM method answers E_FAIL as soon as it has the object lock:
// a call that waited for the lock does not start on what the unload is about to free.
//
// Objects that can outlive the server reach it through its alive token, which the final
// release clears first.
#pragma once

#include "foundation/sync/KernelHandle.h"
#include "foundation/sync/SynCriticalSection.h"
#include "foundation/threads/Queue.h"
#include "idl/OpcCommon.h"
#include "idl/OpcDa.h"
#include "opcserver/objects/AbstractGroupServer.h"
#include "opcserver/objects/QELContinuationPoints.h"
#include "opcserver/runtime/AbstractServer.h"
#include "opcserver/runtime/IOResponse.h"
#include "opcserver/runtime/QELCommon.h"
#include "opcserver/runtime/QELGroupParameters.h"
#include "platform/ComMap.h"
#include "platform/ComObject.h"
#include "platform/ConnectionPointContainerImpl.h"
#include "platform/ConnectionPointImpl.h"
#include "platform/Map.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CClientCallbackThread;
class CIOCompletionThread;
class CPeriodicCallbackThread;
class CQELBranchBase;
class CQELComponent;
class CQELGroup;
class CQELLeaf;
class CQELLeafBase;
class CQELNodeBase;
class CQELTreeReadAccess;
class CServerAliveToken;

using CIOResponseQueue = CQueue<CIOResponse, CIOResponse&>;

class CQELServer : public IOPCServer,
                   public IOPCBrowseServerAddressSpace,
                   public IOPCItemProperties,
                   public IOPCBrowse,
                   public IOPCItemIO,
                   public CQELCommon,
                   public IConnectionPointContainerImpl<CQELServer>,
                   public IConnectionPointImpl<CQELServer, &IID_IOPCShutdown>,
                   public CAbstractServer,
                   public CAbstractGroupServer,
                   public CQELGroupParameters
{
public:
    BEGIN_COM_MAP(CQELServer)
        COM_INTERFACE_ENTRY(IOPCServer)
        COM_INTERFACE_ENTRY(IOPCBrowseServerAddressSpace)
        COM_INTERFACE_ENTRY(IOPCCommon)
        COM_INTERFACE_ENTRY(IOPCItemProperties)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IOPCBrowse)
        COM_INTERFACE_ENTRY(IOPCItemIO)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQELServer)
        CONNECTION_POINT_ENTRY(IID_IOPCShutdown)
    END_CONNECTION_POINT_MAP()

    CQELServer();
    ~CQELServer() override;

    // Names itself, binds to the module's component, starts its two threads, registers
    // and creates the private group.
    HRESULT FinalConstruct();
    // Removes every group, stops the threads, unregisters. A thread that is inside a
    // client's callback is not waited for: it ends by itself after that callback.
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

    // IOPCBrowseServerAddressSpace: a browse position per server, enumerators that
    // answer E_FAIL once the tree they were made on is gone.
    STDMETHOD(QueryOrganization)(OPCNAMESPACETYPE* pNameSpaceType) override;
    STDMETHOD(ChangeBrowsePosition)(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) override;
    STDMETHOD(BrowseOPCItemIDs)(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria, VARTYPE vtDataTypeFilter,
                                DWORD dwAccessRightsFilter, LPENUMSTRING* ppIEnumString) override;
    STDMETHOD(GetItemID)(LPWSTR szItemDataID, LPWSTR* szItemID) override;
    STDMETHOD(BrowseAccessPaths)(LPCWSTR szItemID, LPENUMSTRING* ppIEnumString) override;

    // IOPCItemProperties
    STDMETHOD(QueryAvailableProperties)(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                        LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes) override;
    STDMETHOD(GetItemProperties)(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, VARIANT** ppvData,
                                 HRESULT** ppErrors) override;
    STDMETHOD(LookupItemIDs)(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, LPWSTR** ppszNewItemIDs,
                             HRESULT** ppErrors) override;

    // IOPCBrowse
    STDMETHOD(GetProperties)(DWORD dwItemCount, LPWSTR* pszItemIDs, BOOL bReturnPropertyValues,
                             DWORD dwPropertyCount, DWORD* pdwPropertyIDs,
                             OPCITEMPROPERTIES** ppItemProperties) override;
    STDMETHOD(Browse)(LPWSTR szItemID, LPWSTR* pszContinuationPoint, DWORD dwMaxElementsReturned,
                      OPCBROWSEFILTER dwBrowseFilter, LPWSTR szElementNameFilter, LPWSTR szVendorFilter,
                      BOOL bReturnAllProperties, BOOL bReturnPropertyValues, DWORD dwPropertyCount,
                      DWORD* pdwPropertyIDs, BOOL* pbMoreElements, DWORD* pdwCount,
                      OPCBROWSEELEMENT** ppBrowseElements) override;

    // IOPCItemIO, through the private group.
    STDMETHOD(Read)(DWORD dwCount, LPCWSTR* pszItemIDs, DWORD* pdwMaxAge, VARIANT** ppvValues,
                    WORD** ppwQualities, FILETIME** ppftTimeStamps, HRESULT** ppErrors) override;
    STDMETHOD(WriteVQT)(DWORD dwCount, LPCWSTR* pszItemIDs, OPCITEMVQT* pItemVQT, HRESULT** ppErrors) override;

    // Continuation points of this server's browses.
    size_t GetContinuationPointCount() const { return m_continuationPoints.GetCount(); }
    // The COM calls and final release under way.
    LONG GetRunningCallCount() const { return m_runningCalls.load(); }

    // What the component asks of a server.
    void SetSyncTransactionTimeout(DWORD milliseconds) override;
    HRESULT GetShutdownConnections(IEnumConnections** connections) override;
    void DisconnectClients() override;
    bool WaitForCallsToEnd(DWORD milliseconds) override;
    void Destroy() override;

    // What the groups ask of their server.
    void PostResponse(const CIOResponse& response) override;
    bool RenameGroup(LPCSTR oldName, LPCSTR newName) override;
    bool TryReferenceOPCServer(CComPtr<IOPCServer>& server) override;
    void OnGroupUpdateDueChanged(CQELGroup* group) override;
    void OnGroupKeepAliveDueChanged(CQELGroup* group) override;
    void SetStatusLastUpdateTime(const FILETIME& time) override;

    // One cycle of the IO-completion thread: the next response to its group.
    void DeliverNextResponse(CClientCallbackThread& thread);
    // One cycle of the periodic-callback thread: waits for the earliest due time, then
    // fires the one callback that is most overdue.
    void RunPeriodicCallbacksOnce(CClientCallbackThread& thread);

    enum DueKind : int
    {
        DueNone = 0,
        DueDataChange = 1,
        DueKeepAlive = 2,
    };
    // The group whose update or keep-alive due time is the earliest at or before now,
    // with a reference (the first in map order on a tie, a data change before its own
    // group's keep-alive); DueNone and no group when nothing is due.
    DueKind FindDueGroup(CComPtr<IUnknown>& held, CQELGroup*& group);
    LONGLONG GetEarliestDueTime() const { return m_earliestDue.load(); }
    void RecomputeEarliestDueTime();

    CString GetServerName() const { return m_serverName; }
    CQELGroup* GetPrivateGroup() const { return m_privateGroup; }
    INT_PTR GetVisibleGroupCount();
    // Calls visit(name, group) for each client-visible group under the group-names lock,
    // so a visitor may take a reference that keeps the group.
    void ForEachVisibleGroup(const std::function<void(const CString&, CQELGroup*)>& visit);
    // The same for every named group, the hidden ones included.
    void ForEachGroup(const std::function<void(const CString&, CQELGroup*)>& visit);
    // Under the group-handle map's lock: true with the lock held for a group of this
    // server, which the caller leaves with UnlockGroup.
    bool LockOwnGroup(DWORD groupHandle, CQELGroup*& group);

protected:
    // The server's runtime codes, then the OPC texts.
    bool LookupErrorString(HRESULT code, LCID lcid, CString& text) override;

    // Operations in slot order.
    virtual HRESULT CreateGroup(CComObject<CQELGroup>*& group);
    virtual CString MakeUniqueGroupName();
    // The module's one component.
    virtual CQELComponent* FindComponent();
    virtual void RegisterGroup(CQELGroup* group);
    virtual CPeriodicCallbackThread* CreatePeriodicCallbackThread();
    virtual void OnNextDueTimeChanged(LONGLONG old);

private:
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

    static IUnknown* UnknownOf(CQELGroup* group);
    // A client's text in the thread's ANSI code page; NULL counts as "".
    static CString NarrowText(LPCWSTR text);

    class CBrowseElementPage;
    // One element of a Browse page: the node, its leaf part and its branch part.
    struct CBrowseCandidate
    {
        CQELNodeBase* node = nullptr;
        CQELLeafBase* leaf = nullptr;
        CQELBranchBase* branch = nullptr;
    };
    struct CBrowseOptions
    {
        DWORD filter = 0;
        CString nameFilter;
        CString vendorFilter;
        bool allProperties = false;
        bool values = false;
        DWORD propertyCount = 0;
        const DWORD* propertyIDs = nullptr;
    };

    // Brings the browse position up to the tree and gives it: a position set on an
    // earlier tree is cleared, back to the root. NULL without a tree.
    CQELBranchBase* RefreshBrowsePosition(const CQELTreeReadAccess& tree);
    HRESULT BrowseUp();
    HRESULT BrowseDown(LPCSTR name);
    HRESULT BrowseTo(LPCWSTR text);
    void BrowseToRoot();
    HRESULT BrowseToItemID(LPCSTR id);
    bool IsFlatNamespace() const;
    // A leaf of the OPC kind by item ID; lookup failures pass on.
    HRESULT LookupOPCLeaf(LPCWSTR itemID, CQELLeaf*& leaf);
    // What reading property values and property item IDs start with: both outputs
    // cleared, the arguments checked, then the leaf the item ID names.
    template <class Output>
    HRESULT LookupLeafOfPropertyCall(LPCWSTR itemID, DWORD count, const DWORD* propertyIDs, Output** output,
                                     HRESULT** errors, CQELLeaf*& leaf);

    HRESULT NextBrowseCandidate(CQELBranchBase* branch, DWORD filter, CBrowseListPosition& position,
                                CBrowseCandidate& candidate);
    // The next candidate that is visible and passes the filters; S_FALSE at the end.
    HRESULT NextAcceptedCandidate(CQELBranchBase* branch, const CBrowseOptions& options,
                                  CBrowseListPosition& position, CBrowseCandidate& candidate);
    HRESULT FillBrowseElement(const CBrowseCandidate& candidate, const CBrowseOptions& options,
                              OPCBROWSEELEMENT& element);
    // Where a Browse page starts: at the first list the filter walks, or, with a token,
    // where the page that issued it ended. OPC_E_INVALIDCONTINUATIONPOINT for a token
    // that is not this server's for the branch and tree; E_INVALIDARG for one that stands
    // in a list the filter does not walk.
    HRESULT ResumeFromContinuationPoint(const CString& token, CQELBranchBase* branch, DWORD filter, ULONG generation,
                                        CBrowseListPosition& position);
    // Adds accepted elements from the position on until the page holds pageSize, then
    // looks one element ahead: more is true when a full page has a further element.
    HRESULT FillBrowsePageAndLookAhead(CQELBranchBase* branch, const CBrowseOptions& options, DWORD pageSize,
                                       CBrowseListPosition& position, CBrowseElementPage& page, bool& more);
    // Moves the page and the token (empty: none) out to the client; S_FALSE when the
    // properties of an element failed.
    HRESULT HandOutBrowsePage(CBrowseElementPage& page, const CString& token, LPWSTR* continuationPoint, DWORD* count,
                              OPCBROWSEELEMENT** elements);
    // All properties (or the IDs asked for) of the leaf, with values when asked.
    void FillItemProperties(CQELLeaf* leaf, bool all, DWORD count, const DWORD* ids, bool values,
                            OPCITEMPROPERTIES& properties);
    void GetLeafProperties(LPCWSTR itemID, bool values, DWORD count, const DWORD* ids,
                           OPCITEMPROPERTIES& properties);

    HRESULT CreatePrivateGroup();
    void ReleasePrivateGroup();
    void DisconnectGroups();
    void RemoveAllGroups();
    void AddGroupName(LPCSTR name, CQELGroup* group);
    // The remaining reference count of the group once the map's reference is released.
    ULONG RemoveGroupName(const CString& name);
    // Withdraws the handle, takes the group out of service and unregisters it; the
    // caller holds a reference and no lock but the object lock.
    ULONG DeleteGroup(CQELGroup* group);
    bool IsGroupNameTaken(const CString& name);
    void SetEarliestDueTime(LONGLONG due);
    void OnGroupDueChanged(LONGLONG due);

    CQELComponent* m_component = nullptr;
    bool m_registered = false;
    CMap<CString, LPCSTR, CQELGroup*, CQELGroup*> m_groupNames{10};
    CString m_serverName;
    std::atomic<LONG> m_nameCounter{-1};
    CSynCriticalSection m_groupNamesLock;
    CIOResponseQueue m_responses;
    std::atomic<LONGLONG> m_earliestDue{INT64_MAX};
    CKernelHandle m_wakeEvent;
    CSynCriticalSection m_lastUpdateLock;
    FILETIME m_lastUpdateTime{};
    std::unique_ptr<CClientCallbackThread> m_periodicCallbackThread;
    std::unique_ptr<CClientCallbackThread> m_ioCompletionThread;
    CQELGroup* m_privateGroup = nullptr;
    std::atomic<bool> m_inFinalRelease{false};
    // Set when the unload cuts the clients off.
    std::atomic<bool> m_takenDown{false};
    std::shared_ptr<CServerAliveToken> m_aliveToken;
    std::atomic<LONG> m_runningCalls{0};
    // The browse-position stack, the current branch at the back; empty is the root.
    std::vector<CQELBranchBase*> m_browsePositions;
    ULONG m_browseGeneration = 0;
    CQELContinuationPoints m_continuationPoints;
};
