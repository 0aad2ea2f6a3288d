#include "opcserver/objects/QELServer.h"

#include "foundation/com/CoTaskStringArray.h"
#include "foundation/com/CoTaskStrings.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/threads/DefaultWaitTimeout.h"
#include "foundation/threads/SurvivingStep.h"
#include "foundation/time/TickClock.h"
#include "idl/OpcError.h"
#include "opcserver/base/OPCErrorTexts.h"
#include "opcserver/base/OPCUtils.h"
#include "opcserver/objects/GroupCallOutputs.h"
#include "foundation/threads/LocalThreadPriority.h"
#include "opcserver/objects/IOCompletionThread.h"
#include "opcserver/objects/PeriodicCallbackThread.h"
#include "opcserver/objects/QELEnumAccessPath.h"
#include "opcserver/objects/QELEnumItemID.h"
#include "opcserver/objects/QELEnumGroup.h"
#include "opcserver/objects/QELGroup.h"
#include "opcserver/objects/QELItem.h"
#include "opcserver/objects/ServerAliveToken.h"
#include "opcserver/runtime/ProcessHandleMaps.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "opcserver/runtime/QELProperty.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "opcserver/runtime/QELComponent.h"
#include "opcserver/runtime/QELModule.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ComVariant.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr int ResponseQueueCapacity = 0x7FFFFFFF;
// How often WaitForCallsToEnd looks again.
constexpr DWORD RunningCallPoll = 5;
constexpr char IOCompletionThreadName[] = "IO completion";
constexpr char PeriodicCallbackThreadName[] = "Periodic callback";
// The least wait of the periodic-callback thread after its first, so that a due time
// that stays in the past cannot make it spin.
constexpr DWORD MinPeriodicWait = 10;
// Scopes of CreateGroupEnumerator: the public ones list nothing.
constexpr DWORD FirstEnumScope = OPC_ENUM_PRIVATE_CONNECTIONS;
constexpr DWORD LastEnumScope = OPC_ENUM_ALL;

// ChangeBrowsePosition with OPC_BROWSE_DOWN goes no deeper than this.
constexpr size_t MaxBrowseDownDepth = 20;
// A Browse page when the client names no size.
constexpr DWORD DefaultBrowsePageSize = 5000;

bool IsLookupFailure(HRESULT hr)
{
    return hr == OPC_E_INVALIDITEMID || hr == OPC_E_UNKNOWNITEMID;
}

// The elements of a Browse page while it is being filled: each is cleared again unless
// the page is handed out.
class CBrowseElementPage
{
public:
    explicit CBrowseElementPage() = default;
    CBrowseElementPage(const CBrowseElementPage&) = delete;
    CBrowseElementPage& operator=(const CBrowseElementPage&) = delete;
    ~CBrowseElementPage()
    {
        for (OPCBROWSEELEMENT& element : m_elements)
            ClearOPCBROWSEELEMENT(&element);
    }
    OPCBROWSEELEMENT& Add()
    {
        m_elements.emplace_back();
        InitOPCBROWSEELEMENT(&m_elements.back());
        return m_elements.back();
    }
    void DropLast()
    {
        ClearOPCBROWSEELEMENT(&m_elements.back());
        m_elements.pop_back();
    }
    size_t GetCount() const { return m_elements.size(); }
    bool AnyPropertiesFailed() const
    {
        for (const OPCBROWSEELEMENT& element : m_elements)
            if (element.ItemProperties.hrErrorID != S_OK)
                return true;
        return false;
    }
    // Moves the elements into one task-allocated array of exactly their number (NULL
    // for none); false when that allocation fails, the elements then stay here.
    bool Detach(OPCBROWSEELEMENT*& array)
    {
        array = nullptr;
        if (m_elements.empty())
            return true;
        CComTaskMemPtr<OPCBROWSEELEMENT> block;
        if (!block.Allocate(m_elements.size()))
            return false;
        std::copy(m_elements.begin(), m_elements.end(), block.Get());
        m_elements.clear();
        array = block.Detach();
        return true;
    }

private:
    std::vector<OPCBROWSEELEMENT> m_elements;
};

// The items one IOPCItemIO call adds to the private group; they leave it again when
// the call ends, whichever way.
class CPrivateGroupItems
{
public:
    explicit CPrivateGroupItems(CQELGroup* group) : m_group(group) {}
    CPrivateGroupItems(const CPrivateGroupItems&) = delete;
    CPrivateGroupItems& operator=(const CPrivateGroupItems&) = delete;
    ~CPrivateGroupItems()
    {
        if (m_handles.empty())
            return;
        CComTaskMemPtr<HRESULT> errors;
        m_group->RemoveItems(static_cast<DWORD>(m_handles.size()), m_handles.data(), &errors);
    }

    // Adds one item per ID, inactive (bActive FALSE, which InitOPCITEMDEF does not
    // give); the failure of the call itself is returned.
    HRESULT Add(DWORD count, LPCWSTR* itemIDs)
    {
        std::vector<OPCITEMDEF> definitions(count);
        for (DWORD i = 0; i < count; ++i)
        {
            InitOPCITEMDEF(&definitions[i]);
            definitions[i].bActive = FALSE;
            definitions[i].szItemID = const_cast<LPWSTR>(itemIDs[i] != nullptr ? itemIDs[i] : L"");
            definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        const HRESULT hr = m_group->AddItems(count, definitions.data(), &results, &errors);
        if (FAILED(hr))
            return hr;
        CComTaskMemPtr<HRESULT> errorBlock(errors);
        m_handles.assign(count, 0);
        m_addErrors.assign(count, S_OK);
        for (DWORD i = 0; i < count; ++i)
        {
            m_addErrors[i] = errors != nullptr ? errors[i] : E_FAIL;
            if (SUCCEEDED(m_addErrors[i]) && results != nullptr)
                m_handles[i] = results[i].hServer;
        }
        if (results != nullptr)
            FreeOPCITEMRESULTArray(count, results);
        return S_OK;
    }
    OPCHANDLE* GetHandles() { return m_handles.data(); }
    // Items refused by AddItems keep the AddItems error, not the invalid handle.
    void MergeAddErrors(HRESULT* errors) const
    {
        if (errors == nullptr)
            return;
        for (size_t i = 0; i < m_handles.size(); ++i)
            if (m_handles[i] == 0)
                errors[i] = m_addErrors[i];
    }

private:
    CQELGroup* m_group;
    std::vector<OPCHANDLE> m_handles;
    std::vector<HRESULT> m_addErrors;
};
}

IUnknown* CQELServer::UnknownOf(CQELGroup* group)
{
    return static_cast<IOPCItemMgt*>(group);
}

CString CQELServer::NarrowText(LPCWSTR text)
{
    return text != nullptr ? CString(text) : CString();
}

CQELServer::CQELServer() : m_responses(ResponseQueueCapacity)
{
    SetErrorTextMode(ErrorTextModeDataAccess);
}

CQELServer::~CQELServer() = default;

HRESULT CQELServer::FinalConstruct()
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        m_aliveToken = std::make_shared<CServerAliveToken>(this);
        GUID guid{};
        const HRESULT created = CoCreateGuid(&guid);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        WCHAR text[40] = {};
        EnsureArgument(StringFromGUID2(guid, text, 40) != 0);
        m_serverName = text;
        m_component = FindComponent();
        EnsureArgument(m_component != nullptr);
        m_wakeEvent = CKernelHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        EnsureArgument(static_cast<bool>(m_wakeEvent));
        m_periodicCallbackThread.reset(CreatePeriodicCallbackThread());
        EnsureArgument(m_periodicCallbackThread && m_periodicCallbackThread->Start());
        m_ioCompletionThread = std::make_unique<CIOCompletionThread>(this);
        EnsureArgument(m_ioCompletionThread->Start());
        m_component->RegisterServer(this);
        m_registered = true;
        return CHECK_HRESULT(CreatePrivateGroup());
    });
}

void CQELServer::FinalRelease()
{
    CRunningCall call(m_runningCalls);
    // First, and without the group lock: a group enumerator's Reset may be walking the
    // groups under the token's lock.
    if (m_aliveToken)
        m_aliveToken->Clear();
    m_inFinalRelease = true;
    // A release must not fail: each step that breaks is reported and the next one runs.
    RunSurvivingStep("Server release", [&] { ReleasePrivateGroup(); });
    RunSurvivingStep("Server release", [&] { DisconnectGroups(); });
    RunSurvivingStep("Server release", [&] { RemoveAllGroups(); });
    // No group reaches this server any more. A thread inside a client's callback is
    // detached rather than waited for: the client may be releasing this server from
    // that very callback.
    if (m_periodicCallbackThread)
    {
        m_periodicCallbackThread->RequestStopWhileRunning();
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
    return dynamic_cast<CQELComponent*>(module->GetComponent());
}

HRESULT CQELServer::CreateGroup(CComObject<CQELGroup>*& group)
{
    group = nullptr;
    return CComObject<CQELGroup>::CreateInstance(&group);
}

CString CQELServer::MakeUniqueGroupName()
{
    CSynCriticalSectionLock lock(&m_groupLock);
    CString name;
    do
    {
        const LONG counter = ++m_nameCounter;
        name.Format("@@%s\\%ld", static_cast<LPCSTR>(m_serverName), counter);
    } while (IsGroupNameTaken(name));
    return name;
}

bool CQELServer::IsGroupNameTaken(const CString& name)
{
    CSynCriticalSectionLock lock(&m_groupLock);
    CQELGroup* group = nullptr;
    return m_groupNames.Lookup(name, group) != FALSE;
}

void CQELServer::RegisterGroup(CQELGroup* group)
{
    EnsureArgument(group != nullptr);
    group->SetComponent(m_component);
    group->SetServer(this);
    group->SetServerHandle(GetGroupHandleMap().AddObject(group));
    group->SetSyncTransactionTimeout(GetSyncTransactionTimeout());
}

HRESULT CQELServer::CreatePrivateGroup()
{
    CSynCriticalSectionLock lock(&m_groupLock);
    const CString name = MakeUniqueGroupName();
    CComObject<CQELGroup>* group = nullptr;
    const HRESULT hr = CreateGroup(group);
    if (FAILED(hr))
        return hr;
    CComPtr<IUnknown> temporary(UnknownOf(group));
    RegisterGroup(group);
    group->SetName(name);
    group->SetTimeBias(m_component->GetDefaultTimeBias());
    group->SetLCID(GetCurrentLocale());
    group->SetClientVisible(false);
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
    m_privateGroup = nullptr;
    DeleteGroup(group);
    UnknownOf(group)->Release();
}

void CQELServer::DisconnectGroups()
{
    ForEachGroup([](const CString&, CQELGroup* group) { CoDisconnectObject(UnknownOf(group), 0); });
}

void CQELServer::RemoveAllGroups()
{
    ReleasePrivateGroup();
    // Taken with a reference each, then removed with the group lock left.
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
    CSynCriticalSectionLock lock(&m_groupLock);
    CQELGroup* existing = nullptr;
    EnsureArgument(m_groupNames.Lookup(name, existing) == FALSE);
    UnknownOf(group)->AddRef();
    m_groupNames.SetAt(name, group);
}

ULONG CQELServer::RemoveGroupName(const CString& name)
{
    CQELGroup* group = nullptr;
    {
        CSynCriticalSectionLock lock(&m_groupLock);
        EnsureArgument(m_groupNames.Lookup(name, group) != FALSE && group->GetName() == name);
        m_groupNames.RemoveKey(name);
    }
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
    EnsureArgument(GetGroupHandleMap().RemoveObject(group->GetServerHandle()));
    m_component->UnregisterGroup(group);
    return RemoveGroupName(name);
}

bool CQELServer::RenameGroup(LPCSTR oldName, LPCSTR newName)
{
    EnsureArgument(oldName != nullptr && newName != nullptr);
    if (CString(oldName) == newName)
        return true;
    CSynCriticalSectionLock lock(&m_groupLock);
    CQELGroup* group = nullptr;
    EnsureArgument(m_groupNames.Lookup(oldName, group) != FALSE);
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
    CSynCriticalSectionLock lock(&m_groupLock);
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
    if (group == nullptr || group->GetServer() != static_cast<CAbstractGroupServer*>(this))
    {
        group = nullptr;
        UnlockGroup(found);
        return false;
    }
    return true;
}

void CQELServer::PostResponse(const CIOResponse& response)
{
    CIOResponse copy(response);
    EnsureArgument(m_responses.Push(copy));
}

void CQELServer::DeliverNextResponse(CClientCallbackThread& thread)
{
    CIOResponse response;
    if (!m_responses.Pop(DefaultWaitTimeout, response))
        return;
    CComPtr<IUnknown> held;
    CQELGroup* group = nullptr;
    // One response that breaks is reported; the thread goes on with the next.
    RunSurvivingStep(IOCompletionThreadName, [&] {
        if (!LockOwnGroup(response.GetGroupHandle(), group))
            return;
        held = UnknownOf(group);
        CAbstractGroup* locked = group;
        UnlockGroup(locked);
    });
    if (!held)
        return;
    // The completion calls the client back; the held reference keeps the group, and
    // nothing of this server is touched once the callback has returned.
    thread.RunCallback([&] { group->ProcessIOResponse(response); });
}

CPeriodicCallbackThread* CQELServer::CreatePeriodicCallbackThread()
{
    return new CPeriodicCallbackThread(this);
}

void CQELServer::RunPeriodicCallbacksOnce(CClientCallbackThread& thread)
{
    LONGLONG now = GetTickCount64Plus();
    LONGLONG due = m_earliestDue.load();
    DWORD minimum = 0;
    do
    {
        DWORD wait = DefaultWaitTimeout;
        if (due <= now)
            wait = 0;
        else if (due != INT64_MAX)
            wait = static_cast<DWORD>(std::min<LONGLONG>(due - now, DefaultWaitTimeout));
        wait = std::max(wait, minimum);
        minimum = MinPeriodicWait;
        const DWORD waited = WaitForSingleObject(m_wakeEvent.Get(), wait);
        if (!thread.ShouldRun())
            return;
        if (waited == WAIT_TIMEOUT && wait >= static_cast<DWORD>(DefaultWaitTimeout))
            return;
        now = GetTickCount64Plus();
        due = m_earliestDue.load();
    } while (now < due);

    CComPtr<IUnknown> held;
    CQELGroup* group = nullptr;
    DueKind kind = DueNone;
    RunSurvivingStep(PeriodicCallbackThreadName, [&] { kind = FindDueGroup(held, group); });
    if (kind == DueNone)
        return;
    // The callback runs without any lock of this server; once it has returned nothing
    // of this server is touched.
    thread.RunCallback([&] {
        if (kind == DueDataChange)
            group->RunDataChangeCallback();
        else
            group->RunKeepAliveCallback();
    });
}

CQELServer::DueKind CQELServer::FindDueGroup(CComPtr<IUnknown>& held, CQELGroup*& group)
{
    CSynCriticalSectionLock lock(&m_groupLock);
    const LONGLONG now = GetTickCount64Plus();
    LONGLONG best = now;
    DueKind kind = DueNone;
    group = nullptr;
    // A time at the current millisecond counts; among equal times the first one found.
    auto consider = [&](CQELGroup* candidate, LONGLONG due, DueKind candidateKind) {
        if (due < best || (kind == DueNone && due <= best))
        {
            best = due;
            kind = candidateKind;
            group = candidate;
        }
    };
    ForEachGroup([&](const CString&, CQELGroup* candidate) {
        consider(candidate, candidate->GetUpdateDueTime(), DueDataChange);
        consider(candidate, candidate->GetKeepAliveDueTime(), DueKeepAlive);
    });
    if (kind == DueNone)
    {
        // Nothing of the groups in the map is due: an earliest time left behind by a
        // group that has gone is brought up to date.
        RecomputeEarliestDueTime();
        return DueNone;
    }
    held = UnknownOf(group);
    return kind;
}

void CQELServer::OnGroupUpdateDueChanged(CQELGroup* group)
{
    EnsureArgument(group != nullptr);
    OnGroupDueChanged(group->GetUpdateDueTime());
}

void CQELServer::OnGroupKeepAliveDueChanged(CQELGroup* group)
{
    EnsureArgument(group != nullptr);
    OnGroupDueChanged(group->GetKeepAliveDueTime());
}

void CQELServer::OnGroupDueChanged(LONGLONG due)
{
    CSynCriticalSectionLock lock(&m_groupLock);
    if (due < m_earliestDue.load())
        SetEarliestDueTime(due);
    else
        RecomputeEarliestDueTime();
}

void CQELServer::RecomputeEarliestDueTime()
{
    CSynCriticalSectionLock lock(&m_groupLock);
    LONGLONG earliest = INT64_MAX;
    ForEachGroup([&](const CString&, CQELGroup* group) {
        earliest = std::min({earliest, group->GetUpdateDueTime(), group->GetKeepAliveDueTime()});
    });
    SetEarliestDueTime(earliest);
}

void CQELServer::SetEarliestDueTime(LONGLONG due)
{
    const LONGLONG old = m_earliestDue.exchange(due);
    if (old != due)
        OnNextDueTimeChanged(old);
}

void CQELServer::OnNextDueTimeChanged(LONGLONG old)
{
    if (m_earliestDue.load() < old && m_wakeEvent)
        SetEvent(m_wakeEvent.Get());
}

void CQELServer::SetLastUpdateTime(const FILETIME& time)
{
    CSynCriticalSectionLock lock(&m_lastUpdateLock);
    m_lastUpdateTime = time;
}

bool CQELServer::LookupErrorString(HRESULT code, LCID lcid, CString& text)
{
    return LookupRuntimeErrorText(code, text) || CQELCommon::LookupErrorString(code, lcid, text);
}

// IOPCCommon ---------------------------------------------------------------------------

STDMETHODIMP CQELServer::SetLocaleID(LCID dwLcid)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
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
        CSynCriticalSectionLock groupLock(&m_groupLock);
        // A group added once the final release has taken its list would outlive it.
        if (m_inFinalRelease)
            return CHECK_HRESULT(E_FAIL);
        if (phServerGroup != nullptr)
            *phServerGroup = 0;
        if (pRevisedUpdateRate != nullptr)
            *pRevisedUpdateRate = 0;
        if (ppUnk != nullptr)
            *ppUnk = nullptr;
        if (phServerGroup == nullptr || ppUnk == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        if (pPercentDeadband != nullptr && !IsValidDeadband(*pPercentDeadband))
            return CHECK_HRESULT(E_INVALIDARG);
        CString name;
        if (szName != nullptr && *szName != L'\0')
        {
            name = szName;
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
        auto withdraw = [&] {
            GetGroupHandleMap().RemoveObject(group->GetServerHandle());
            group->Remove();
            if (named)
                RemoveGroupName(name);
            *phServerGroup = 0;
            if (pRevisedUpdateRate != nullptr)
                *pRevisedUpdateRate = 0;
            if (*ppUnk != nullptr)
                (*ppUnk)->Release();
            *ppUnk = nullptr;
        };
        try
        {
            group->SetName(name);
            group->SetUpdateRate(dwRequestedUpdateRate);
            group->SetClientHandle(hClientGroup);
            group->SetTimeBias(pTimeBias != nullptr ? *pTimeBias : m_component->GetDefaultTimeBias());
            group->SetPercentDeadband(pPercentDeadband != nullptr ? *pPercentDeadband : 0.0f);
            group->SetLCID(dwLCID);
            *phServerGroup = group->GetServerHandle();
            if (pRevisedUpdateRate != nullptr)
                *pRevisedUpdateRate = group->GetUpdateRate();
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
        CSynCriticalSectionLock groupLock(&m_groupLock);
        CQELGroup* group = nullptr;
        // The private group is no client's.
        if (!m_groupNames.Lookup(CString(szName), group) || !group->IsClientVisible())
            return CHECK_HRESULT(E_INVALIDARG);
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
            const bool isPrivate = group == m_privateGroup;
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
        if (dwScope < FirstEnumScope || dwScope > LastEnumScope)
            return CHECK_HRESULT(E_INVALIDARG);
        const bool publicScope = dwScope == OPC_ENUM_PUBLIC_CONNECTIONS || dwScope == OPC_ENUM_PUBLIC;
        const INT_PTR count = publicScope ? 0 : GetVisibleGroupCount();
        if (!IsEqualIID(riid, IID_IEnumUnknown) && !IsEqualIID(riid, IID_IEnumString))
            return CHECK_HRESULT(E_NOINTERFACE);
        if (count == 0)
            return S_FALSE;
        CComObject<CQELEnumGroup>* enumerator = nullptr;
        const HRESULT created = CComObject<CQELEnumGroup>::CreateInstance(&enumerator);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        CComPtr<IUnknown> holder(static_cast<IEnumUnknown*>(enumerator));
        enumerator->SetScope(static_cast<int>(dwScope));
        enumerator->SetServer(m_aliveToken);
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
    m_takenDown = true;
    CoDisconnectObject(static_cast<IOPCServer*>(this), 0);
}

bool CQELServer::WaitForCallsToEnd(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (m_runningCalls.load() != 0)
    {
        if (GetTickCount() - start >= milliseconds)
            return false;
        Sleep(RunningCallPoll);
    }
    return true;
}

bool CQELServer::TryReferenceOPCServer(CComPtr<IOPCServer>& server)
{
    server.Release();
    if (!InternalTryAddRef())
        return false;
    server.Attach(static_cast<IOPCServer*>(this));
    return true;
}

void CQELServer::Destroy()
{
    // The object's destructor runs the final release whatever the reference count.
    delete this;
}

// Browse position ---------------------------------------------------------------------

bool CQELServer::IsFlatNamespace() const
{
    return m_component->GetNamespaceType() == OPC_NS_FLAT;
}

CQELBranchBase* CQELServer::GetBrowsePosition(const CQELTreeReadAccess& tree)
{
    // A position set on an earlier tree names branches that are gone.
    if (!tree.IsCurrent(m_browseGeneration))
    {
        m_browsePositions.clear();
        m_browseGeneration = CQELTreeGuard::GetInstance().GetGeneration();
    }
    if (!m_browsePositions.empty())
        return m_browsePositions.back();
    return m_component->GetRoot();
}

HRESULT CQELServer::BrowseUp()
{
    if (m_browsePositions.empty())
        return E_FAIL;
    m_browsePositions.pop_back();
    return S_OK;
}

HRESULT CQELServer::BrowseDown(LPCSTR name)
{
    if (m_browsePositions.size() >= MaxBrowseDownDepth)
        return E_FAIL;
    CQELBranchBase* current = m_browsePositions.empty() ? m_component->GetRoot() : m_browsePositions.back();
    CQELBranchBase* child = nullptr;
    if (!current->FindBranchByBrowseName(name, GetCurrentLocale(), child))
        return CHECK_HRESULT(E_INVALIDARG);
    m_browsePositions.push_back(child);
    return S_OK;
}

HRESULT CQELServer::BrowseTo(LPCWSTR text)
{
    if (text == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    if (*text == L'\0')
    {
        BrowseToRoot();
        return S_OK;
    }
    return BrowseToItemID(NarrowText(text));
}

void CQELServer::BrowseToRoot()
{
    m_browsePositions.clear();
}

HRESULT CQELServer::BrowseToItemID(LPCSTR id)
{
    CQELBranchBase* branch = nullptr;
    const HRESULT hr = m_component->LookupBranch(id, GetCurrentLocale(), branch);
    if (IsLookupFailure(hr))
        return CHECK_HRESULT(E_INVALIDARG);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    // The chain from the branch up to below the root, the branch at the head.
    std::vector<CQELBranchBase*> chain;
    CQELBranchBase* root = m_component->GetRoot();
    for (CQELBranchBase* node = branch; node != nullptr && node != root; node = node->GetParent())
        chain.push_back(node);
    m_browsePositions.assign(chain.rbegin(), chain.rend());
    return S_OK;
}

HRESULT CQELServer::LookupOPCLeaf(LPCWSTR itemID, CQELLeaf*& leaf)
{
    leaf = nullptr;
    CQELLeafBase* found = nullptr;
    const HRESULT hr = m_component->LookupLeaf(NarrowText(itemID), GetCurrentLocale(), found);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    leaf = dynamic_cast<CQELLeaf*>(found);
    return leaf != nullptr ? S_OK : CHECK_HRESULT(OPC_E_UNKNOWNITEMID);
}

// IOPCBrowseServerAddressSpace ---------------------------------------------------------

STDMETHODIMP CQELServer::QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        if (pNameSpaceType == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *pNameSpaceType = static_cast<OPCNAMESPACETYPE>(m_component->GetNamespaceType());
        return S_OK;
    });
}

STDMETHODIMP CQELServer::ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        CQELTreeReadAccess tree;
        if (IsFlatNamespace())
            return E_FAIL;
        if (GetBrowsePosition(tree) == nullptr)
            return E_FAIL;
        switch (dwBrowseDirection)
        {
        case OPC_BROWSE_UP:
            return BrowseUp();
        case OPC_BROWSE_DOWN:
            return BrowseDown(NarrowText(szString));
        case OPC_BROWSE_TO:
            return BrowseTo(szString);
        default:
            return CHECK_HRESULT(E_INVALIDARG);
        }
    });
}

STDMETHODIMP CQELServer::BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                                          VARTYPE vtDataTypeFilter, DWORD dwAccessRightsFilter,
                                          LPENUMSTRING* ppIEnumString)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        CQELTreeReadAccess tree;
        if (ppIEnumString == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppIEnumString = nullptr;
        int mode = CQELEnumNode::ModeLeaves;
        if (!IsFlatNamespace())
        {
            switch (dwBrowseFilterType)
            {
            case OPC_BRANCH:
                mode = CQELEnumNode::ModeBranches;
                break;
            case OPC_LEAF:
                mode = CQELEnumNode::ModeLeaves;
                break;
            case OPC_FLAT:
                mode = CQELEnumNode::ModeFlat;
                break;
            default:
                return CHECK_HRESULT(E_INVALIDARG);
            }
        }
        CQELBranchBase* start = GetBrowsePosition(tree);
        if (start == nullptr)
            return E_FAIL;
        CComObject<CQELEnumItemID>* enumerator = nullptr;
        const HRESULT created = CComObject<CQELEnumItemID>::CreateInstance(&enumerator);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        CComPtr<IEnumString> holder(static_cast<IEnumString*>(enumerator));
        enumerator->SetAddressSpace(m_component);
        enumerator->SetLCID(GetCurrentLocale());
        enumerator->SetMode(mode);
        if (mode != CQELEnumNode::ModeBranches)
            enumerator->SetNameFilter(NarrowText(szFilterCriteria));
        enumerator->SetDataTypeFilter(vtDataTypeFilter);
        enumerator->SetAccessRightsFilter(dwAccessRightsFilter);
        enumerator->SetGeneration(CQELTreeGuard::GetInstance().GetGeneration());
        enumerator->SetBranch(start);
        // One entry fetched tells an empty list; the client gets the enumerator at its start.
        CComTaskMemPtr<OLECHAR> first;
        ULONG fetched = 0;
        const HRESULT probed = enumerator->NextUnguarded(1, &first, &fetched);
        if (FAILED(probed))
            return CHECK_HRESULT(probed);
        enumerator->ResetCursor();
        *ppIEnumString = holder.Detach();
        return fetched == 1 ? S_OK : S_FALSE;
    });
}

STDMETHODIMP CQELServer::GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        CQELTreeReadAccess tree;
        if (szItemID == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *szItemID = nullptr;
        const CString name = NarrowText(szItemDataID);
        CString id;
        if (IsFlatNamespace())
            id = name;
        else
        {
            CQELBranchBase* current = GetBrowsePosition(tree);
            if (current == nullptr)
                return E_FAIL;
            const LCID lcid = GetCurrentLocale();
            CQELLeafBase* leaf = nullptr;
            CQELBranchBase* branch = nullptr;
            if (name.IsEmpty())
                id = current->GetItemID(lcid);
            else if (current->FindLeafByBrowseName(name, lcid, leaf))
                id = leaf->GetItemID(lcid);
            else if (current->FindBranchByBrowseName(name, lcid, branch))
                id = branch->GetItemID(lcid);
            else if (m_component->LookupLeaf(name, lcid, leaf) == S_OK)
                id = name;
            else
                return CHECK_HRESULT(E_INVALIDARG);
        }
        return CHECK_HRESULT(CoTaskAllocCString(id, szItemID, false));
    });
}

STDMETHODIMP CQELServer::BrowseAccessPaths(LPCWSTR szItemID, LPENUMSTRING* ppIEnumString)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        CQELTreeReadAccess tree;
        if (ppIEnumString == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppIEnumString = nullptr;
        CQELLeafBase* leaf = nullptr;
        const HRESULT found = m_component->LookupLeaf(NarrowText(szItemID), GetCurrentLocale(), leaf);
        if (IsLookupFailure(found))
            return CHECK_HRESULT(E_INVALIDARG);
        if (FAILED(found))
            return CHECK_HRESULT(found);
        CComObject<CQELEnumAccessPath>* enumerator = nullptr;
        const HRESULT created = CComObject<CQELEnumAccessPath>::CreateInstance(&enumerator);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        CComPtr<IEnumString> holder(static_cast<IEnumString*>(enumerator));
        enumerator->SetAddressSpace(m_component);
        enumerator->SetStartNode(leaf);
        enumerator->SetGeneration(CQELTreeGuard::GetInstance().GetGeneration());
        CComTaskMemPtr<OLECHAR> first;
        ULONG fetched = 0;
        const HRESULT probed = enumerator->NextUnguarded(1, &first, &fetched);
        if (FAILED(probed))
            return CHECK_HRESULT(probed);
        enumerator->ResetCursor();
        *ppIEnumString = holder.Detach();
        return fetched == 1 ? S_OK : S_FALSE;
    });
}

// IOPCItemProperties -------------------------------------------------------------------

STDMETHODIMP CQELServer::QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                                  LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CQELTreeReadAccess tree;
        if (pdwCount != nullptr)
            *pdwCount = 0;
        if (ppPropertyIDs != nullptr)
            *ppPropertyIDs = nullptr;
        if (ppDescriptions != nullptr)
            *ppDescriptions = nullptr;
        if (ppvtDataTypes != nullptr)
            *ppvtDataTypes = nullptr;
        if (pdwCount == nullptr || ppPropertyIDs == nullptr || ppDescriptions == nullptr || ppvtDataTypes == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        CQELLeaf* leaf = nullptr;
        const HRESULT found = LookupOPCLeaf(szItemID, leaf);
        if (FAILED(found))
            return found;
        const DWORD count = static_cast<DWORD>(leaf->GetPropertyCount());
        CComTaskMemPtr<DWORD> ids;
        CCoTaskStringArray descriptions;
        CComTaskMemPtr<VARTYPE> types;
        if (!ids.Allocate(count) || !descriptions.Allocate(count) || !types.Allocate(count))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        leaf->ListPropertyIDs(ids.Get());
        for (DWORD i = 0; i < count; ++i)
        {
            CQELProperty* property = nullptr;
            EnsureArgument(m_component->LookupProperty(ids[i], property));
            types[i] = property->GetDataType();
            if (FAILED(CoTaskAllocCString(property->GetDescription(), descriptions.Slot(i), false)))
                return CHECK_HRESULT(E_OUTOFMEMORY);
        }
        *pdwCount = count;
        *ppPropertyIDs = ids.Detach();
        *ppDescriptions = descriptions.Release();
        *ppvtDataTypes = types.Detach();
        return S_OK;
    });
}

template <class Output>
HRESULT CQELServer::LookupLeafOfPropertyCall(LPCWSTR itemID, DWORD count, const DWORD* propertyIDs, Output** output,
                                             HRESULT** errors, CQELLeaf*& leaf)
{
    leaf = nullptr;
    ClearOutput(output);
    ClearOutput(errors);
    if (count == 0 || output == nullptr || errors == nullptr || itemID == nullptr || propertyIDs == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    return LookupOPCLeaf(itemID, leaf);
}

STDMETHODIMP CQELServer::GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                           VARIANT** ppvData, HRESULT** ppErrors)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CQELTreeReadAccess tree;
        CQELLeaf* leaf = nullptr;
        const HRESULT found = LookupLeafOfPropertyCall(szItemID, dwCount, pdwPropertyIDs, ppvData, ppErrors, leaf);
        if (FAILED(found))
            return found;
        CComTaskMemPtr<VARIANT> values;
        CComTaskMemPtr<HRESULT> errors;
        if (!values.Allocate(dwCount) || !errors.Allocate(dwCount))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        InitVariantArray(dwCount, values.Get());
        for (DWORD i = 0; i < dwCount; ++i)
        {
            errors[i] = S_OK;
            leaf->GetPropertyValue(pdwPropertyIDs[i], GetCurrentLocale(), &values[i], errors[i]);
        }
        *ppvData = values.Detach();
        *ppErrors = errors.Detach();
        return ResultOfItems(dwCount, *ppErrors);
    });
}

STDMETHODIMP CQELServer::LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                       LPWSTR** ppszNewItemIDs, HRESULT** ppErrors)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CQELTreeReadAccess tree;
        CQELLeaf* leaf = nullptr;
        const HRESULT found = LookupLeafOfPropertyCall(szItemID, dwCount, pdwPropertyIDs, ppszNewItemIDs, ppErrors, leaf);
        if (FAILED(found))
            return found;
        CCoTaskStringArray ids;
        CComTaskMemPtr<HRESULT> errors;
        if (!ids.Allocate(dwCount) || !errors.Allocate(dwCount))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        for (DWORD i = 0; i < dwCount; ++i)
        {
            CString text;
            errors[i] = leaf->GetPropertyItemID(pdwPropertyIDs[i], text);
            if (FAILED(CoTaskAllocCString(text, ids.Slot(i), false)))
                return CHECK_HRESULT(E_OUTOFMEMORY);
        }
        *ppszNewItemIDs = ids.Release();
        *ppErrors = errors.Detach();
        return ResultOfItems(dwCount, *ppErrors);
    });
}

// IOPCBrowse ---------------------------------------------------------------------------

void CQELServer::FillItemProperties(CQELLeaf* leaf, bool all, DWORD count, const DWORD* ids, bool values,
                                    OPCITEMPROPERTIES& properties)
{
    InitOPCITEMPROPERTIES(&properties);
    std::vector<DWORD> wanted;
    if (all)
    {
        POSITION position = nullptr;
        DWORD id = 0;
        for (bool more = leaf->GetFirstPropertyID(position, id); more; more = leaf->GetNextPropertyID(position, id))
            wanted.push_back(id);
    }
    else
        wanted.assign(ids, ids + count);
    if (wanted.empty())
        return;
    CComTaskMemPtr<OPCITEMPROPERTY> entries;
    if (!entries.Allocate(wanted.size()))
    {
        properties.hrErrorID = E_OUTOFMEMORY;
        return;
    }
    for (size_t i = 0; i < wanted.size(); ++i)
        InitOPCITEMPROPERTY(&entries[i]);
    auto clearEntries = [&] {
        for (size_t i = 0; i < wanted.size(); ++i)
            ClearOPCITEMPROPERTY(&entries[i]);
    };
    const LCID lcid = GetCurrentLocale();
    HRESULT overall = S_OK;
    for (size_t i = 0; i < wanted.size(); ++i)
    {
        OPCITEMPROPERTY& entry = entries[i];
        entry.dwPropertyID = wanted[i];
        CComVariant value;
        if (!leaf->LookupPropertyValue(wanted[i], lcid, &value))
        {
            entry.hrErrorID = OPC_E_INVALID_PID;
            overall = S_FALSE;
            continue;
        }
        CQELProperty* property = nullptr;
        if (!m_component->LookupProperty(wanted[i], property))
        {
            clearEntries();
            EnsureArgument(false);
        }
        entry.vtDataType = property->GetDataType();
        CString itemID;
        if (FAILED(leaf->GetPropertyItemID(wanted[i], itemID)))
            itemID.Empty();
        if (FAILED(CoTaskAllocCString(property->GetDescription(), &entry.szDescription, false)) ||
            FAILED(CoTaskAllocCString(itemID, &entry.szItemID, false)) ||
            (values && FAILED(VariantCopy(&entry.vValue, &value))))
        {
            clearEntries();
            properties.hrErrorID = E_OUTOFMEMORY;
            return;
        }
        entry.hrErrorID = S_OK;
    }
    properties.dwNumProperties = static_cast<DWORD>(wanted.size());
    properties.pItemProperties = entries.Detach();
    properties.hrErrorID = overall;
}

void CQELServer::GetLeafProperties(LPCWSTR itemID, bool values, DWORD count, const DWORD* ids,
                                   OPCITEMPROPERTIES& properties)
{
    InitOPCITEMPROPERTIES(&properties);
    CQELLeaf* leaf = nullptr;
    const HRESULT found = LookupOPCLeaf(itemID, leaf);
    if (FAILED(found))
    {
        properties.hrErrorID = found;
        return;
    }
    FillItemProperties(leaf, count == 0, count, ids, values, properties);
}

STDMETHODIMP CQELServer::GetProperties(DWORD dwItemCount, LPWSTR* pszItemIDs, BOOL bReturnPropertyValues,
                                       DWORD dwPropertyCount, DWORD* pdwPropertyIDs,
                                       OPCITEMPROPERTIES** ppItemProperties)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CQELTreeReadAccess tree;
        if (ppItemProperties != nullptr)
            *ppItemProperties = nullptr;
        if (dwItemCount == 0 || pszItemIDs == nullptr || (pdwPropertyIDs == nullptr && dwPropertyCount != 0) ||
            ppItemProperties == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        CComTaskMemPtr<OPCITEMPROPERTIES> entries;
        if (!entries.Allocate(dwItemCount))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        for (DWORD i = 0; i < dwItemCount; ++i)
            InitOPCITEMPROPERTIES(&entries[i]);
        HRESULT result = S_OK;
        try
        {
            for (DWORD i = 0; i < dwItemCount; ++i)
            {
                GetLeafProperties(pszItemIDs[i], bReturnPropertyValues != FALSE, dwPropertyCount, pdwPropertyIDs,
                                  entries[i]);
                if (entries[i].hrErrorID != S_OK)
                    result = S_FALSE;
            }
        }
        catch (...)
        {
            for (DWORD i = 0; i < dwItemCount; ++i)
                ClearOPCITEMPROPERTIES(&entries[i]);
            throw;
        }
        *ppItemProperties = entries.Detach();
        return result;
    });
}

HRESULT CQELServer::NextBrowseCandidate(CQELBranchBase* branch, DWORD filter, CBrowseListPosition& position,
                                        CBrowseCandidate& candidate)
{
    candidate = CBrowseCandidate();
    if (position.list == CBrowseListPosition::LeafList)
    {
        CQELLeafBase* leaf = nullptr;
        const bool found = position.started ? branch->GetNextLeaf(position.position, leaf)
                                            : branch->GetFirstLeaf(position.position, leaf);
        position.started = true;
        if (found)
        {
            candidate.node = leaf;
            candidate.leaf = leaf;
            CQELBranchBase* twin = nullptr;
            if (branch->FindBranch(leaf->GetName(), twin))
                candidate.branch = twin;
            return S_OK;
        }
        if (filter == OPC_BROWSE_FILTER_ITEMS)
            return S_FALSE;
        // After the leaves, the child branches.
        position = CBrowseListPosition();
        position.list = CBrowseListPosition::BranchList;
    }
    for (;;)
    {
        CQELBranchBase* child = nullptr;
        const bool found = position.started ? branch->GetNextBranch(position.position, child)
                                            : branch->GetFirstBranch(position.position, child);
        position.started = true;
        if (!found)
            return S_FALSE;
        CQELLeafBase* twin = nullptr;
        const bool hasTwin = branch->FindLeaf(child->GetName(), twin);
        // Listed already as the branch part of its same-named leaf.
        if (filter == OPC_BROWSE_FILTER_ALL && hasTwin)
            continue;
        candidate.node = child;
        candidate.branch = child;
        candidate.leaf = hasTwin ? twin : nullptr;
        return S_OK;
    }
}

HRESULT CQELServer::NextAcceptedCandidate(CQELBranchBase* branch, const CBrowseOptions& options,
                                          CBrowseListPosition& position, CBrowseCandidate& candidate)
{
    for (;;)
    {
        const HRESULT hr = NextBrowseCandidate(branch, options.filter, position, candidate);
        if (hr != S_OK)
            return hr;
        if (candidate.leaf != nullptr && !branch->ShouldBrowseInto(candidate.leaf))
        {
            if (options.filter == OPC_BROWSE_FILTER_ITEMS)
                continue;
            candidate.leaf = nullptr;
        }
        if (candidate.branch != nullptr && !branch->ShouldBrowseInto(candidate.branch))
        {
            if (options.filter == OPC_BROWSE_FILTER_BRANCHES)
                continue;
            candidate.branch = nullptr;
        }
        if (candidate.leaf == nullptr && candidate.branch == nullptr)
            continue;
        candidate.node = candidate.leaf != nullptr ? static_cast<CQELNodeBase*>(candidate.leaf) : candidate.branch;
        const CString name = candidate.node->GetBrowseName(GetCurrentLocale());
        if (!options.nameFilter.IsEmpty() && !m_component->MatchElementNameFilter(name, options.nameFilter))
            continue;
        if (!options.vendorFilter.IsEmpty() && !m_component->MatchVendorFilter(candidate.node, options.vendorFilter))
            continue;
        return S_OK;
    }
}

HRESULT CQELServer::FillBrowseElement(const CBrowseCandidate& candidate, const CBrowseOptions& options,
                                      OPCBROWSEELEMENT& element)
{
    const LCID lcid = GetCurrentLocale();
    CQELLeaf* leaf = dynamic_cast<CQELLeaf*>(candidate.leaf);
    const bool addable = candidate.branch != nullptr || (leaf != nullptr && leaf->IsAddable());
    if (FAILED(CoTaskAllocCString(candidate.node->GetBrowseName(lcid), &element.szName, false)) ||
        FAILED(CoTaskAllocCString(addable ? candidate.node->GetItemID(lcid) : CString(), &element.szItemID, false)))
        return CHECK_HRESULT(E_OUTOFMEMORY);
    element.dwFlagValue = 0;
    if (candidate.branch != nullptr &&
        (candidate.branch->HasChildBranches(true, false) || candidate.branch->HasChildLeaves(true, false)))
        element.dwFlagValue |= OPC_BROWSE_HASCHILDREN;
    if (candidate.leaf != nullptr)
        element.dwFlagValue |= OPC_BROWSE_ISITEM;
    if (leaf != nullptr)
        FillItemProperties(leaf, options.allProperties, options.propertyCount, options.propertyIDs, options.values,
                           element.ItemProperties);
    return S_OK;
}

STDMETHODIMP CQELServer::Browse(LPWSTR szItemID, LPWSTR* pszContinuationPoint, DWORD dwMaxElementsReturned,
                                OPCBROWSEFILTER dwBrowseFilter, LPWSTR szElementNameFilter, LPWSTR szVendorFilter,
                                BOOL bReturnAllProperties, BOOL bReturnPropertyValues, DWORD dwPropertyCount,
                                DWORD* pdwPropertyIDs, BOOL* pbMoreElements, DWORD* pdwCount,
                                OPCBROWSEELEMENT** ppBrowseElements)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        CQELTreeReadAccess tree;
        if (pbMoreElements != nullptr)
            *pbMoreElements = FALSE;
        if (pdwCount != nullptr)
            *pdwCount = 0;
        if (ppBrowseElements != nullptr)
            *ppBrowseElements = nullptr;
        if (szItemID == nullptr || pszContinuationPoint == nullptr ||
            (dwBrowseFilter != OPC_BROWSE_FILTER_ALL && dwBrowseFilter != OPC_BROWSE_FILTER_BRANCHES &&
             dwBrowseFilter != OPC_BROWSE_FILTER_ITEMS) ||
            szElementNameFilter == nullptr || szVendorFilter == nullptr || pbMoreElements == nullptr ||
            pdwCount == nullptr || ppBrowseElements == nullptr ||
            (!bReturnAllProperties && dwPropertyCount != 0 && pdwPropertyIDs == nullptr))
            return CHECK_HRESULT(E_INVALIDARG);
        CQELBranchBase* branch = m_component->GetRoot();
        if (branch == nullptr)
            return E_FAIL;
        if (*szItemID != L'\0')
        {
            const HRESULT found = m_component->LookupBranch(NarrowText(szItemID), GetCurrentLocale(), branch);
            if (FAILED(found))
                return CHECK_HRESULT(found);
        }
        CBrowseOptions options;
        options.filter = dwBrowseFilter;
        options.nameFilter = NarrowText(szElementNameFilter);
        options.vendorFilter = NarrowText(szVendorFilter);
        options.allProperties = bReturnAllProperties != FALSE;
        options.values = bReturnPropertyValues != FALSE;
        options.propertyCount = options.allProperties ? 0 : dwPropertyCount;
        options.propertyIDs = options.allProperties ? nullptr : pdwPropertyIDs;

        const ULONG generation = CQELTreeGuard::GetInstance().GetGeneration();
        CBrowseListPosition position;
        position.list = dwBrowseFilter == OPC_BROWSE_FILTER_BRANCHES ? CBrowseListPosition::BranchList
                                                                     : CBrowseListPosition::LeafList;
        const CString tokenIn = NarrowText(*pszContinuationPoint);
        if (!tokenIn.IsEmpty())
        {
            if (!m_continuationPoints.Take(tokenIn, branch, generation, position))
                return CHECK_HRESULT(OPC_E_INVALIDCONTINUATIONPOINT);
            if ((dwBrowseFilter == OPC_BROWSE_FILTER_BRANCHES && position.list != CBrowseListPosition::BranchList) ||
                (dwBrowseFilter == OPC_BROWSE_FILTER_ITEMS && position.list != CBrowseListPosition::LeafList))
                return CHECK_HRESULT(E_INVALIDARG);
        }

        // The page grows with what the branch holds, never to a size the client names.
        const DWORD pageSize = dwMaxElementsReturned == 0 ? DefaultBrowsePageSize : dwMaxElementsReturned;
        CBrowseElementPage page;
        CBrowseCandidate candidate;
        bool ended = false;
        while (page.GetCount() < pageSize)
        {
            const HRESULT next = NextAcceptedCandidate(branch, options, position, candidate);
            if (FAILED(next))
                return CHECK_HRESULT(next);
            if (next != S_OK)
            {
                ended = true;
                break;
            }
            const HRESULT filled = FillBrowseElement(candidate, options, page.Add());
            if (FAILED(filled))
            {
                page.DropLast();
                return filled;
            }
        }
        CString tokenOut;
        if (!ended)
        {
            // A full page: a token only when one more element follows.
            CBrowseListPosition lookAhead = position;
            if (NextAcceptedCandidate(branch, options, lookAhead, candidate) == S_OK)
                tokenOut = m_continuationPoints.Enter(branch, generation, position);
        }
        const bool anyFailed = page.AnyPropertiesFailed();
        const DWORD count = static_cast<DWORD>(page.GetCount());
        OPCBROWSEELEMENT* elements = nullptr;
        if (!page.Detach(elements))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        const HRESULT replaced = CoTaskReplaceStringA(tokenOut, pszContinuationPoint, false);
        if (FAILED(replaced))
        {
            FreeOPCBROWSEELEMENTArray(count, elements);
            return CHECK_HRESULT(replaced);
        }
        *pdwCount = count;
        *ppBrowseElements = elements;
        *pbMoreElements = FALSE;
        return anyFailed ? S_FALSE : S_OK;
    });
}

// IOPCItemIO ---------------------------------------------------------------------------

STDMETHODIMP CQELServer::Read(DWORD dwCount, LPCWSTR* pszItemIDs, DWORD* pdwMaxAge, VARIANT** ppvValues,
                              WORD** ppwQualities, FILETIME** ppftTimeStamps, HRESULT** ppErrors)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        if (ppvValues != nullptr)
            *ppvValues = nullptr;
        if (ppwQualities != nullptr)
            *ppwQualities = nullptr;
        if (ppftTimeStamps != nullptr)
            *ppftTimeStamps = nullptr;
        if (ppErrors != nullptr)
            *ppErrors = nullptr;
        if (dwCount == 0 || pszItemIDs == nullptr || pdwMaxAge == nullptr || ppvValues == nullptr ||
            ppwQualities == nullptr || ppftTimeStamps == nullptr || ppErrors == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        EnsureArgument(m_privateGroup != nullptr);
        CPrivateGroupItems items(m_privateGroup);
        const HRESULT added = items.Add(dwCount, pszItemIDs);
        if (FAILED(added))
            return CHECK_HRESULT(added);
        const HRESULT read = m_privateGroup->ReadMaxAge(dwCount, items.GetHandles(), pdwMaxAge, ppvValues,
                                                        ppwQualities, ppftTimeStamps, ppErrors);
        if (SUCCEEDED(read))
            items.MergeAddErrors(*ppErrors);
        return read;
    });
}

STDMETHODIMP CQELServer::WriteVQT(DWORD dwCount, LPCWSTR* pszItemIDs, OPCITEMVQT* pItemVQT, HRESULT** ppErrors)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        if (ppErrors != nullptr)
            *ppErrors = nullptr;
        if (dwCount == 0 || pszItemIDs == nullptr || pItemVQT == nullptr || ppErrors == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        EnsureArgument(m_privateGroup != nullptr);
        CPrivateGroupItems items(m_privateGroup);
        const HRESULT added = items.Add(dwCount, pszItemIDs);
        if (FAILED(added))
            return CHECK_HRESULT(added);
        const HRESULT written = m_privateGroup->WriteVQT(dwCount, items.GetHandles(), pItemVQT, ppErrors);
        if (SUCCEEDED(written))
            items.MergeAddErrors(*ppErrors);
        return written;
    });
}
