// The server object's life, its groups (names, handles, the private group), IOPCCommon,
// IOPCServer and what the component asks of it. Browsing, item access and the callback
// threads' cycles are in QELServerBrowse.cpp, QELServerItemAccess.cpp and
// QELServerCallbacks.cpp.
#include "opcserver/objects/QELServer.h"

#include "foundation/com/CoTaskStrings.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/threads/SurvivingStep.h"
#include "idl/OpcError.h"
#include "opcserver/base/OPCErrorTexts.h"
#include "opcserver/base/OPCUtils.h"
#include "opcserver/objects/IOCompletionThread.h"
#include "opcserver/objects/PeriodicCallbackThread.h"
#include "opcserver/objects/QELEnumGroup.h"
#include "opcserver/objects/QELGroup.h"
#include "opcserver/objects/QELItem.h"
#include "opcserver/objects/ServerAliveToken.h"
#include "opcserver/runtime/ProcessHandleMaps.h"
#include "opcserver/runtime/QELComponent.h"
#include "opcserver/runtime/QELModule.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

#include <vector>

namespace
{
constexpr int ResponseQueueCapacity = 0x7FFFFFFF;
// How often WaitForCallsToEnd looks again.
constexpr DWORD RunningCallPoll = 5;
// Scopes of CreateGroupEnumerator: the public ones list nothing.
constexpr DWORD FirstEnumScope = OPC_ENUM_PRIVATE_CONNECTIONS;
constexpr DWORD LastEnumScope = OPC_ENUM_ALL;
}

IUnknown* CQELServer::UnknownOf(CQELGroup* group)
{
    // Every AddRef, Release and QueryInterface on a group goes through this one IUnknown, so each
    // reference is counted on the same interface.
    return static_cast<IOPCItemMgt*>(group);
}

CString CQELServer::NarrowText(LPCWSTR text)
{
    // A null text becomes an empty string.
    return text != nullptr ? CString(text) : CString();
}

CQELServer::CQELServer() : m_responses(ResponseQueueCapacity)
{
    SetErrorTextMode(ErrorTextModeDataAccess);
}

CQELServer::~CQELServer() = default;

HRESULT CQELServer::FinalConstruct()
{
    // Counts the call in m_runningCalls for as long as call lives, so WaitForCallsToEnd sees it.
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        // Made first: group enumerators reach the server through this token, and FinalRelease
        // clears it before anything else.
        m_aliveToken = std::make_shared<CServerAliveToken>(this);
        GUID guid{};
        const HRESULT created = CoCreateGuid(&guid);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        // A GUID in braces is 38 characters plus the terminator, so 40 fits. StringFromGUID2
        // returns 0 when the buffer is too small.
        WCHAR text[40] = {};
        EnsureArgument(StringFromGUID2(guid, text, 40) != 0);
        // The GUID text goes into every generated group name, so names made by different servers
        // differ.
        m_serverName = text;
        m_component = FindComponent();
        EnsureArgument(m_component != nullptr);
        // An auto-reset event, created unsignaled. FinalRelease signals it to wake the periodic
        // callback thread.
        m_wakeEvent = CKernelHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        EnsureArgument(static_cast<bool>(m_wakeEvent));
        m_periodicCallbackThread.reset(CreatePeriodicCallbackThread());
        EnsureArgument(m_periodicCallbackThread && m_periodicCallbackThread->Start());
        m_ioCompletionThread = std::make_unique<CIOCompletionThread>(this);
        EnsureArgument(m_ioCompletionThread->Start());
        m_component->RegisterServer(this);
        // Set only after RegisterServer, so FinalRelease unregisters only a server that was
        // registered.
        m_registered = true;
        // The private group is made last, once the component and both threads are in place.
        return CHECK_HRESULT(CreatePrivateGroup());
    });
}

void CQELServer::FinalRelease()
{
    CRunningCall call(m_runningCalls);
    // First, and without the group-names lock: a group enumerator's Reset may be walking
    // the groups under the token's lock.
    if (m_aliveToken)
        m_aliveToken->Clear();
    // After this, AddGroup refuses new groups and GetShutdownConnections answers S_FALSE.
    m_inFinalRelease = true;
    // A release must not fail: each step that breaks is reported and the next one runs.
    RunSurvivingStep("Server release", [&] { ReleasePrivateGroup(); });
    RunSurvivingStep("Server release", [&] { DisconnectGroups(); });
    // RemoveAllGroups calls ReleasePrivateGroup again, which does nothing once m_privateGroup is
    // null.
    RunSurvivingStep("Server release", [&] { RemoveAllGroups(); });
    // No group reaches this server any more. A thread inside a client's callback is
    // detached rather than waited for: the client may be releasing this server from
    // that very callback.
    if (m_periodicCallbackThread)
    {
        m_periodicCallbackThread->RequestStopWhileRunning();
        // Wakes the thread from its wait so that it sees the stop request.
        SetEvent(m_wakeEvent.Get());
        CClientCallbackThread::StopOrDetach(m_periodicCallbackThread);
    }
    if (m_ioCompletionThread)
    {
        // An empty response wakes the thread from its wait, so it stops at once.
        m_ioCompletionThread->RequestStopWhileRunning();
        CIOResponse wake;
        m_responses.Push(wake);
        CClientCallbackThread::StopOrDetach(m_ioCompletionThread);
    }
    if (m_registered)
        m_component->UnregisterServer(this);
    m_registered = false;
}

CQELComponent* CQELServer::FindComponent()
{
    CQELModule* module = CQELModule::GetInstance();
    EnsureArgument(module != nullptr);
    // Yields null when the module's component is not a CQELComponent, and FinalConstruct then
    // fails its check.
    return dynamic_cast<CQELComponent*>(module->GetComponent());
}

HRESULT CQELServer::CreateGroup(CComObject<CQELGroup>*& group)
{
    group = nullptr;
    // The new object has no reference yet. Each caller takes one at once in a local CComPtr.
    return CComObject<CQELGroup>::CreateInstance(&group);
}

CString CQELServer::MakeUniqueGroupName()
{
    // IsGroupNameTaken takes this same lock again from inside, so the lock must allow re-entry by
    // the thread that holds it.
    CSynCriticalSectionLock lock(&m_groupNamesLock);
    CString name;
    // The counter moves on until a name is free. If a client already named a group "@@<server
    // name>\3", counter 3 is skipped and 4 is used.
    do
    {
        const LONG counter = ++m_nameCounter;
        name.Format("@@%s\\%ld", static_cast<LPCSTR>(m_serverName), counter);
    } while (IsGroupNameTaken(name));
    return name;
}

bool CQELServer::IsGroupNameTaken(const CString& name)
{
    CSynCriticalSectionLock lock(&m_groupNamesLock);
    CQELGroup* group = nullptr;
    return m_groupNames.Lookup(name, group) != FALSE;
}

void CQELServer::RegisterGroup(CQELGroup* group)
{
    EnsureArgument(group != nullptr);
    group->SetComponent(m_component);
    group->SetServer(this);
    // The handle comes from the process-wide group handle map, and DeleteGroup removes it from
    // there.
    group->SetServerHandle(GetGroupHandleMap().AddObject(group));
    group->SetSyncTransactionTimeout(GetSyncTransactionTimeout());
}

HRESULT CQELServer::CreatePrivateGroup()
{
    CSynCriticalSectionLock lock(&m_groupNamesLock);
    const CString name = MakeUniqueGroupName();
    CComObject<CQELGroup>* group = nullptr;
    const HRESULT hr = CreateGroup(group);
    if (FAILED(hr))
        return hr;
    // Keeps the group alive during setup. The reference is dropped on return, leaving those taken
    // below.
    CComPtr<IUnknown> temporary(UnknownOf(group));
    RegisterGroup(group);
    group->SetNameUnchecked(name);
    group->SetTimeBias(m_component->GetDefaultTimeBias());
    group->SetLCID(GetCurrentLocale());
    // A hidden group is left out of GetGroupByName, the group count in GetStatus and the group
    // enumerators.
    group->SetClientVisible(false);
    // This reference belongs to m_privateGroup and is released in ReleasePrivateGroup.
    // AddGroupName takes a second one for the name map.
    UnknownOf(group)->AddRef();
    m_privateGroup = group;
    AddGroupName(name, group);
    m_component->RegisterGroup(group);
    return S_OK;
}

void CQELServer::ReleasePrivateGroup()
{
    CQELGroup* group = m_privateGroup;
    if (group == nullptr)
        return;
    // Cleared before the delete, so a second call does nothing.
    m_privateGroup = nullptr;
    DeleteGroup(group);
    // Drops the m_privateGroup reference after DeleteGroup has dropped the name map's.
    UnknownOf(group)->Release();
}

void CQELServer::DisconnectGroups()
{
    // Cuts every client proxy of each group, including the private one, with the group-names lock
    // held.
    ForEachGroup([](const CString&, CQELGroup* group) { CoDisconnectObject(UnknownOf(group), 0); });
}

void CQELServer::RemoveAllGroups()
{
    ReleasePrivateGroup();
    // Taken with a reference each, then removed with the group-names lock left.
    std::vector<CComPtr<IUnknown>> held;
    std::vector<CQELGroup*> groups;
    ForEachGroup([&](const CString&, CQELGroup* group) {
        held.emplace_back(UnknownOf(group));
        groups.push_back(group);
    });
    for (CQELGroup* group : groups)
        RunSurvivingStep("Server release", [&] { DeleteGroup(group); });
}

void CQELServer::AddGroupName(LPCSTR name, CQELGroup* group)
{
    CSynCriticalSectionLock lock(&m_groupNamesLock);
    CQELGroup* existing = nullptr;
    // A duplicate name breaks the precondition. The map holds exactly one reference per entry.
    EnsureArgument(m_groupNames.Lookup(name, existing) == FALSE);
    UnknownOf(group)->AddRef();
    m_groupNames.SetAt(name, group);
}

ULONG CQELServer::RemoveGroupName(const CString& name)
{
    CQELGroup* group = nullptr;
    {
        CSynCriticalSectionLock lock(&m_groupNamesLock);
        // The entry must belong to the group under its current name.
        EnsureArgument(m_groupNames.Lookup(name, group) != FALSE && group->GetName() == name);
        m_groupNames.RemoveKey(name);
    }
    // Returns the group's reference count after the map's reference is gone. RemoveGroup relies on
    // this.
    return UnknownOf(group)->Release();
}

ULONG CQELServer::DeleteGroup(CQELGroup* group)
{
    EnsureArgument(group != nullptr);
    // Out of service first: a call under way on the group ends with its answers, which
    // still find the group in the handle map. The name is read after it: a rename under
    // way ends first, and none follows.
    group->Remove();
    const CString name = group->GetName();
    // The group must still be in the handle map. A second delete of the same group fails here.
    EnsureArgument(GetGroupHandleMap().RemoveObject(group->GetServerHandle()));
    m_component->UnregisterGroup(group);
    return RemoveGroupName(name);
}

bool CQELServer::RenameGroup(LPCSTR oldName, LPCSTR newName)
{
    EnsureArgument(oldName != nullptr && newName != nullptr);
    // Renaming to the same name succeeds without a lookup, even if oldName is not in the map.
    if (CString(oldName) == newName)
        return true;
    CSynCriticalSectionLock lock(&m_groupNamesLock);
    CQELGroup* group = nullptr;
    EnsureArgument(m_groupNames.Lookup(oldName, group) != FALSE);
    // When the new name is taken, the answer is false and the map is left unchanged.
    if (IsGroupNameTaken(newName))
        return false;
    // The map's reference moves with the entry; the group takes the name itself.
    m_groupNames.RemoveKey(oldName);
    m_groupNames.SetAt(newName, group);
    return true;
}

INT_PTR CQELServer::GetVisibleGroupCount()
{
    INT_PTR count = 0;
    // Only client-visible groups are counted, so the private group never is.
    ForEachVisibleGroup([&](const CString&, CQELGroup*) { ++count; });
    return count;
}

void CQELServer::ForEachVisibleGroup(const std::function<void(const CString&, CQELGroup*)>& visit)
{
    ForEachGroup([&](const CString& name, CQELGroup* group) {
        if (group->IsClientVisible())
            visit(name, group);
    });
}

void CQELServer::ForEachGroup(const std::function<void(const CString&, CQELGroup*)>& visit)
{
    // visit runs with the group-names lock held, which lets the callers read the map without it
    // changing under them.
    CSynCriticalSectionLock lock(&m_groupNamesLock);
    POSITION position = m_groupNames.GetStartPosition();
    while (position != nullptr)
    {
        CString name;
        CQELGroup* group = nullptr;
        m_groupNames.GetNextAssoc(position, name, group);
        visit(name, group);
    }
}

bool CQELServer::LockOwnGroup(DWORD groupHandle, CQELGroup*& group)
{
    CAbstractGroup* found = nullptr;
    if (!LockGroup(groupHandle, found))
        return false;
    group = dynamic_cast<CQELGroup*>(found);
    // Only a CQELGroup of this very server counts. A handle of another server's group is unlocked
    // again and treated as unknown.
    if (group == nullptr || group->GetServer() != static_cast<CAbstractGroupServer*>(this))
    {
        group = nullptr;
        UnlockGroup(found);
        return false;
    }
    return true;
}

void CQELServer::SetStatusLastUpdateTime(const FILETIME& time)
{
    CSynCriticalSectionLock lock(&m_lastUpdateLock);
    m_lastUpdateTime = time;
}

bool CQELServer::LookupErrorString(HRESULT code, LCID lcid, CString& text)
{
    // The runtime's texts are tried first. Only when none matches does the common lookup run.
    return LookupRuntimeErrorText(code, text) || CQELCommon::LookupErrorString(code, lcid, text);
}

// IOPCCommon ---------------------------------------------------------------------------

STDMETHODIMP CQELServer::SetLocaleID(LCID dwLcid)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // Set by DisconnectClients. From then on, each client call fails here.
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        return CQELCommon::SetLocaleID(dwLcid);
    });
}

STDMETHODIMP CQELServer::GetLocaleID(LCID* pdwLcid)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        return CQELCommon::GetLocaleID(pdwLcid);
    });
}

STDMETHODIMP CQELServer::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        return CQELCommon::QueryAvailableLocaleIDs(pdwCount, pdwLcid);
    });
}

STDMETHODIMP CQELServer::GetErrorString(HRESULT dwError, LPWSTR* ppString)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        return CQELCommon::GetErrorString(dwError, ppString);
    });
}

STDMETHODIMP CQELServer::SetClientName(LPCWSTR szName)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        return CQELCommon::SetClientName(szName);
    });
}

// IOPCServer ---------------------------------------------------------------------------

STDMETHODIMP CQELServer::AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                                  LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                                  DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock objectLock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CSynCriticalSectionLock groupNamesLock(&m_groupNamesLock);
        // A group added once the final release has taken its list would outlive it.
        if (m_inFinalRelease)
            return CHECK_HRESULT(E_FAIL);
        // All outputs are cleared before the argument checks, so a caller sees zeros and null on
        // every failure.
        if (phServerGroup != nullptr)
            *phServerGroup = 0;
        if (pRevisedUpdateRate != nullptr)
            *pRevisedUpdateRate = 0;
        if (ppUnk != nullptr)
            *ppUnk = nullptr;
        if (phServerGroup == nullptr || ppUnk == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        // Checked before anything is created: a deadband of -1 gives E_INVALIDARG and leaves no
        // group behind.
        if (pPercentDeadband != nullptr && !IsValidDeadband(*pPercentDeadband))
            return CHECK_HRESULT(E_INVALIDARG);
        CString name;
        // A null or empty name gets a generated one. A name given by the client must be free.
        if (szName != nullptr && *szName != L'\0')
        {
            name = szName;
            // The check and AddGroupName below run under the group-names lock taken above, so no
            // other AddGroup can take the name in between.
            if (IsGroupNameTaken(name))
                return CHECK_HRESULT(OPC_E_DUPLICATENAME);
        }
        else
            name = MakeUniqueGroupName();
        CComObject<CQELGroup>* group = nullptr;
        const HRESULT created = CreateGroup(group);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        CComPtr<IUnknown> temporary(UnknownOf(group));
        RegisterGroup(group);
        // A group that fails from here on leaves no trace: out of the handle map, out of
        // service, out of the name map, no interface handed out.
        bool named = false;
        // named tells whether the name map already holds its reference, so withdraw releases only
        // what was taken.
        auto withdraw = [&] {
            GetGroupHandleMap().RemoveObject(group->GetServerHandle());
            group->Remove();
            if (named)
                RemoveGroupName(name);
            *phServerGroup = 0;
            if (pRevisedUpdateRate != nullptr)
                *pRevisedUpdateRate = 0;
            // Releases the interface that QueryInterface handed out, so the caller gets nothing.
            if (*ppUnk != nullptr)
                (*ppUnk)->Release();
            *ppUnk = nullptr;
        };
        try
        {
            group->SetNameUnchecked(name);
            group->SetUpdateRate(dwRequestedUpdateRate);
            group->SetClientHandle(hClientGroup);
            group->SetTimeBias(pTimeBias != nullptr ? *pTimeBias : m_component->GetDefaultTimeBias());
            group->SetPercentDeadband(pPercentDeadband != nullptr ? *pPercentDeadband : 0.0f);
            group->SetLCID(dwLCID);
            *phServerGroup = group->GetServerHandle();
            if (pRevisedUpdateRate != nullptr)
                *pRevisedUpdateRate = group->GetUpdateRate();
            // Asked before the group is activated, named or registered, so an unsupported riid
            // leaves only the handle map entry and the service to undo.
            const HRESULT queried = group->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
            if (FAILED(queried))
            {
                withdraw();
                return CHECK_HRESULT(queried);
            }
            group->SetActive(bActive != FALSE);
            AddGroupName(name, group);
            named = true;
            m_component->RegisterGroup(group);
        }
        catch (...)
        {
            withdraw();
            throw;
        }
        // A success code telling the client that the rate was revised; pRevisedUpdateRate holds
        // the rate actually used.
        return group->GetUpdateRate() == dwRequestedUpdateRate ? S_OK : OPC_S_UNSUPPORTEDRATE;
    });
}

STDMETHODIMP CQELServer::GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        if (ppString == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppString = nullptr;
        return FormatErrorString(dwError, dwLocale, ppString);
    });
}

STDMETHODIMP CQELServer::GetGroupByName(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        if (ppUnk == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppUnk = nullptr;
        CSynCriticalSectionLock groupNamesLock(&m_groupNamesLock);
        CQELGroup* group = nullptr;
        // The private group is no client's.
        if (!m_groupNames.Lookup(CString(szName), group) || !group->IsClientVisible())
            return CHECK_HRESULT(E_INVALIDARG);
        // The result of QueryInterface is passed on as it is, E_NOINTERFACE included.
        return UnknownOf(group)->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    });
}

STDMETHODIMP CQELServer::GetStatus(OPCSERVERSTATUS** ppServerStatus)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        if (ppServerStatus == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppServerStatus = nullptr;
        CComTaskMemPtr<OPCSERVERSTATUS> status;
        // status frees the block by itself on any early return. It is handed to the caller only by
        // the Detach below.
        if (!status.Allocate(1))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        InitOPCSERVERSTATUS(status.Get());
        status->ftStartTime = m_component->GetStartTime();
        status->ftCurrentTime = m_component->GetCurrentTime();
        {
            CSynCriticalSectionLock updateLock(&m_lastUpdateLock);
            status->ftLastUpdateTime = m_lastUpdateTime;
        }
        status->dwServerState = static_cast<OPCSERVERSTATE>(m_component->GetServerState());
        // Counts only client-visible groups.
        status->dwGroupCount = static_cast<DWORD>(GetVisibleGroupCount());
        status->dwBandWidth = m_component->GetBandWidth();
        m_component->GetVersion(&status->wMajorVersion, &status->wMinorVersion, &status->wBuildNumber);
        const HRESULT hr = CoTaskAllocCString(m_component->GetVendorName(), &status->szVendorInfo, false);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        *ppServerStatus = status.Detach();
        return S_OK;
    });
}

STDMETHODIMP CQELServer::RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CComPtr<IUnknown> held;
        CQELGroup* group = nullptr;
        {
            if (!LockOwnGroup(hServerGroup, group))
                return CHECK_HRESULT(OPC_E_INVALIDHANDLE);
            CAbstractGroup* locked = group;
            // The private group's handle is answered exactly like an unknown handle.
            const bool isPrivate = group == m_privateGroup;
            // The reference is taken while the group is still locked, so the group outlives the
            // release in DeleteGroup.
            if (!isPrivate)
                held = UnknownOf(group);
            UnlockGroup(locked);
            if (isPrivate)
                return CHECK_HRESULT(OPC_E_INVALIDHANDLE);
        }
        // The group's lock is waited for with the group-handle map's lock left: a group
        // busy in a slow device read holds up no other group's responses.
        const ULONG remaining = DeleteGroup(group) - 1; // without this call's own reference
        if (bForce)
            return S_OK;
        return remaining > 0 ? OPC_S_INUSE : S_OK;
    });
}

STDMETHODIMP CQELServer::CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        if (ppUnk == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppUnk = nullptr;
        // The bounds are inclusive and follow the order of the OPCENUMSCOPE values.
        if (dwScope < FirstEnumScope || dwScope > LastEnumScope)
            return CHECK_HRESULT(E_INVALIDARG);
        const bool publicScope = dwScope == OPC_ENUM_PUBLIC_CONNECTIONS || dwScope == OPC_ENUM_PUBLIC;
        // Public scopes list no groups, so they always end in S_FALSE.
        const INT_PTR count = publicScope ? 0 : GetVisibleGroupCount();
        // The interface is checked before the empty case, so a wrong riid gives E_NOINTERFACE even
        // when there is nothing to list.
        if (!IsEqualIID(riid, IID_IEnumUnknown) && !IsEqualIID(riid, IID_IEnumString))
            return CHECK_HRESULT(E_NOINTERFACE);
        // With nothing to list, *ppUnk stays null and no enumerator is made.
        if (count == 0)
            return S_FALSE;
        CComObject<CQELEnumGroup>* enumerator = nullptr;
        const HRESULT created = CComObject<CQELEnumGroup>::CreateInstance(&enumerator);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        // holder owns the new enumerator until QueryInterface adds the caller's reference. If a
        // step fails, the enumerator goes away when holder does.
        CComPtr<IUnknown> holder(static_cast<IEnumUnknown*>(enumerator));
        enumerator->SetScope(static_cast<int>(dwScope));
        // The enumerator gets the alive token, not the server pointer. FinalRelease clears that
        // token first.
        enumerator->SetServer(m_aliveToken);
        // The first walk must succeed while the server is known to be alive.
        EnsureArgument(SUCCEEDED(enumerator->ResetCursor()));
        return enumerator->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    });
}

// What the component asks ---------------------------------------------------------------

void CQELServer::SetSyncTransactionTimeout(DWORD milliseconds)
{
    CQELGroupParameters::SetSyncTransactionTimeout(milliseconds);
}

HRESULT CQELServer::GetShutdownConnections(IEnumConnections** connections)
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

void CQELServer::DisconnectClients()
{
    // Set before the disconnect, so any call that still gets in fails at its m_takenDown check.
    m_takenDown = true;
    CoDisconnectObject(static_cast<IOPCServer*>(this), 0);
}

bool CQELServer::WaitForCallsToEnd(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (m_runningCalls.load() != 0)
    {
        // The unsigned subtraction survives the wraparound of GetTickCount: a start of 0xFFFFFFF0
        // and a now of 0x10 give 0x20, that is 32 ms.
        if (GetTickCount() - start >= milliseconds)
            return false;
        // Polls every few milliseconds. With a timeout of 0, any running call makes this return
        // false at once.
        Sleep(RunningCallPoll);
    }
    return true;
}

bool CQELServer::TryReferenceOPCServer(CComPtr<IOPCServer>& server)
{
    // Emptied first, so a false answer leaves server null.
    server.Release();
    if (!InternalTryAddRef())
        return false;
    // Attach takes over the reference that InternalTryAddRef added, so none is added twice.
    server.Attach(static_cast<IOPCServer*>(this));
    return true;
}

void CQELServer::Destroy()
{
    // The object's destructor runs the final release whatever the reference count.
    delete this;
}
