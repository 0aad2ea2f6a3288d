/*
 * Keeps the process's module object in an atomic pointer that construction sets and destruction
 * clears, and routes the object wrappers' lock and unlock calls to it. Init stores the object map,
 * a run of entries ended by one whose class ID pointer is null, and every later walk stops at that
 * entry. Class objects are either made once and cached in their entry under m_csObjMap
 * (GetClassObject), or made and registered with COM with their cookies kept for
 * RevokeClassObjects. Registration runs each selected entry's registry routine and category map,
 * then optionally the type library of the module file, and every registry script gets the module's
 * path as a replacement.
 */
#include "platform/ComModule.h"

#include "platform/ExceptionBarrier.h"
#include "platform/Registrar.h"

#include <comcat.h>
#include <oleauto.h>

#include <atomic>
#include <vector>

namespace {

// The constructor stores this; the destructor clears it only while it still names that module.
std::atomic<CComModule*> currentModule{nullptr};

// A null clsid selects every entry; otherwise only entries with an equal class ID are selected.
bool Selected(const ObjectMapEntry& entry, const CLSID* clsid) noexcept
{
    return clsid == nullptr || IsEqualCLSID(*entry.pclsid, *clsid);
}

std::wstring Widen(const std::string& text)
{
    // Sized as one wide character per input byte plus the terminator.
    std::wstring wide(text.size() + 1, L'\0');
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(),
                                     static_cast<int>(wide.size()));
    // With -1 as the input length the count includes the terminator, which is dropped: "C:\a.dll"
    // (8 bytes) gives 9, so 8 characters remain. A failed conversion (0) yields an empty string.
    wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
    return wide;
}

} // namespace

CComModule::CComModule() noexcept
{
    m_csObjMap.Init();
    currentModule = this;
}

CComModule::~CComModule()
{
    CComModule* self = this;
    // Clears the shared pointer only while it names this module, so destroying an older module
    // leaves a newer one in place.
    currentModule.compare_exchange_strong(self, nullptr);
}

CComModule* CComModule::GetModule() noexcept
{
    return currentModule;
}

void CComModule::LockObjectModule()
{
    if (CComModule* module = GetModule())
        module->Lock();
}

bool CComModule::LockObjectModuleNoThrow() noexcept
{
    // Lock is virtual and may throw; the exception is reported to the debugger and becomes false,
    // so the caller can record that no lock was taken.
    try {
        CComModule* module = GetModule();
        if (module == nullptr)
            return false;
        module->Lock();
        return true;
    } catch (...) {
        OutputDebugStringA("module lock refused\n");
        return false;
    }
}

void CComModule::UnlockObjectModule() noexcept
{
    // Unlock is virtual and may throw; this method is noexcept so destructors can call it, and any
    // exception ends here.
    try {
        if (CComModule* module = GetModule())
            module->Unlock();
    } catch (...) {
        OutputDebugStringA("module unlock refused\n");
    }
}

HRESULT CComModule::Init(ObjectMapEntry* objectMap, HINSTANCE instance, const GUID* libid) noexcept
{
    m_pObjMap = objectMap;
    // The resource instance starts as the module's own instance; UpdateRegistry loads scripts from
    // m_hInstResource.
    m_hInst = m_hInstResource = instance;
    if (libid)
        m_libid = *libid;
    return ExceptionBarrier([&] {
        // A null map skips the loop; the walk ends at the first entry whose pclsid is null.
        for (ObjectMapEntry* entry = m_pObjMap; entry && entry->pclsid; ++entry)
            if (entry->pfnObjectMain)
                entry->pfnObjectMain(true);
        return S_OK;
    });
}

void CComModule::Term() noexcept
{
    ExceptionBarrier([&] {
        for (ObjectMapEntry* entry = m_pObjMap; entry && entry->pclsid; ++entry) {
            // The cached class object is released before ObjectMain(false), so the class's
            // teardown runs after the cache's reference is gone.
            entry->pCF.Release();
            if (entry->pfnObjectMain)
                entry->pfnObjectMain(false);
        }
        return S_OK;
    });
}

LONG CComModule::Lock()
{
    return InterlockedIncrement(&m_nLockCnt);
}

LONG CComModule::Unlock()
{
    return InterlockedDecrement(&m_nLockCnt);
}

LONG CComModule::GetLockCount() const noexcept
{
    return m_nLockCnt;
}

HRESULT CComModule::RegisterClassObjects(DWORD context, DWORD flags) noexcept
{
    HRESULT hr = S_OK;
    // The loop continues only while hr is exactly S_OK, so a success code such as S_FALSE from a
    // creator also stops it and is returned.
    for (ObjectMapEntry* entry = m_pObjMap; entry && entry->pclsid && hr == S_OK; ++entry) {
        if (!entry->pfnGetClassObject)
            continue;
        // Local reference only: it is released at the end of the iteration, after
        // CoRegisterClassObject has taken its own.
        CComPtr<IUnknown> factory;
        hr = entry->pfnGetClassObject(entry->pfnCreateInstance, IID_IUnknown,
                                      reinterpret_cast<void**>(&factory));
        if (hr == S_OK)
            hr = CoRegisterClassObject(*entry->pclsid, factory, context, flags, &entry->dwRegister);
    }
    return hr;
}

HRESULT CComModule::RevokeClassObjects() noexcept
{
    for (ObjectMapEntry* entry = m_pObjMap; entry && entry->pclsid; ++entry) {
        // Zero marks an entry never registered or already revoked.
        if (entry->dwRegister == 0)
            continue;
        HRESULT hr = CoRevokeClassObject(entry->dwRegister);
        if (FAILED(hr))
            return hr;
        // Reset after a successful revoke so a second call skips the entry; on failure this entry
        // and the later ones keep their cookies.
        entry->dwRegister = 0;
    }
    return S_OK;
}

HRESULT CComModule::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) noexcept
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (ObjectMapEntry* entry = m_pObjMap; entry && entry->pclsid; ++entry) {
        // Entries with another class ID or without a creator are skipped, so the search goes on to
        // a later entry with the same class ID.
        if (!IsEqualCLSID(*entry->pclsid, clsid) || !entry->pfnGetClassObject)
            continue;
        CComPtr<IUnknown> factory;
        // The lock makes concurrent first requests create a single cached object; copying it into
        // factory under the lock gives this call a reference that outlives the unlock.
        m_csObjMap.Lock();
        HRESULT hr = S_OK;
        if (!entry->pCF)
            hr = entry->pfnGetClassObject(entry->pfnCreateInstance, IID_IUnknown,
                                          reinterpret_cast<void**>(&entry->pCF));
        factory = entry->pCF;
        m_csObjMap.Unlock();
        if (FAILED(hr))
            return hr;
        // The requested interface comes from the cached object; the local reference goes on
        // return, leaving the cache's and the caller's.
        return factory->QueryInterface(iid, ppv);
    }
    // Also the result for a null map.
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::RegisterServer(BOOL registerTypeLib, const CLSID* clsid) noexcept
{
    for (ObjectMapEntry* entry = m_pObjMap; entry && entry->pclsid; ++entry) {
        if (!Selected(*entry, clsid))
            continue;
        // An entry without a registry routine counts as registered; its categories are written
        // only after its script succeeded.
        HRESULT hr = entry->pfnUpdateRegistry ? entry->pfnUpdateRegistry(TRUE) : S_OK;
        if (SUCCEEDED(hr))
            hr = RegisterCategories(*entry, true);
        if (FAILED(hr))
            return hr;
    }
    // Reached only when every selected entry succeeded.
    return registerTypeLib ? RegisterTypeLib() : S_OK;
}

HRESULT CComModule::UnregisterServer(BOOL unregisterTypeLib, const CLSID* clsid) noexcept
{
    HRESULT result = S_OK;
    for (ObjectMapEntry* entry = m_pObjMap; entry && entry->pclsid; ++entry) {
        if (!Selected(*entry, clsid))
            continue;
        RegisterCategories(*entry, false); // categories already gone are no failure
        // Unlike registration, a failure does not stop the walk: every selected entry is
        // unregistered and the first failure is kept as the result.
        HRESULT hr = entry->pfnUpdateRegistry ? entry->pfnUpdateRegistry(FALSE) : S_OK;
        if (SUCCEEDED(result) && FAILED(hr))
            result = hr;
    }
    if (unregisterTypeLib) {
        HRESULT hr = UnRegisterTypeLib();
        if (SUCCEEDED(result) && FAILED(hr))
            result = hr;
    }
    return result;
}

HRESULT CComModule::RegisterCategories(const ObjectMapEntry& entry, bool doRegister) noexcept
{
    const CategoryMapEntry* map = entry.pfnGetCategoryMap ? entry.pfnGetCategoryMap() : nullptr;
    // A missing map, or one that starts with the end marker, needs no category manager.
    if (!map || map->type == CategoryMapEnd)
        return S_OK;
    return ExceptionBarrier([&]() -> HRESULT {
        std::vector<CATID> implemented, required;
        for (; map->type != CategoryMapEnd; ++map)
            (map->type == CategoryImplemented ? implemented : required).push_back(*map->catid);
        CComPtr<ICatRegister> categories;
        HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ICatRegister, reinterpret_cast<void**>(&categories));
        if (FAILED(hr))
            return hr;
        CLSID clsid = *entry.pclsid;
        // A failure with the implemented categories returns before the required ones are touched.
        if (!implemented.empty()) {
            hr = doRegister ? categories->RegisterClassImplCategories(clsid, static_cast<ULONG>(implemented.size()), implemented.data())
                            : categories->UnRegisterClassImplCategories(clsid, static_cast<ULONG>(implemented.size()), implemented.data());
            if (FAILED(hr))
                return hr;
        }
        if (!required.empty())
            hr = doRegister ? categories->RegisterClassReqCategories(clsid, static_cast<ULONG>(required.size()), required.data())
                            : categories->UnRegisterClassReqCategories(clsid, static_cast<ULONG>(required.size()), required.data());
        return hr;
    });
}

HRESULT CComModule::RegisterTypeLib() noexcept
{
    return ExceptionBarrier([&]() -> HRESULT {
        // An empty path, from a failed GetModuleFileName, goes on to LoadTypeLibEx, whose failure
        // is returned.
        std::wstring path = Widen(GetModuleFileName());
        CComPtr<ITypeLib> library;
        // REGKIND_NONE only loads the library; the registration follows explicitly.
        HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
        if (FAILED(hr))
            return hr;
        // An explicit path keeps the registered path clean (no \\?\ prefix).
        return ::RegisterTypeLib(library, path.data(), nullptr);
    });
}

HRESULT CComModule::UnRegisterTypeLib() noexcept
{
    return ExceptionBarrier([&]() -> HRESULT {
        std::wstring path = Widen(GetModuleFileName());
        CComPtr<ITypeLib> library;
        HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
        if (FAILED(hr))
            return hr;
        TLIBATTR* attributes = nullptr;
        hr = library->GetLibAttr(&attributes);
        if (FAILED(hr))
            return hr;
        // The attributes are copied before ReleaseTLibAttr frees the structure they live in.
        TLIBATTR copy = *attributes;
        library->ReleaseTLibAttr(attributes);
        return ::UnRegisterTypeLib(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, copy.syskind);
    });
}

std::string CComModule::GetModuleFileName() const
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        // The count excludes the terminator; a count equal to the buffer size means the path was
        // cut off.
        DWORD length = ::GetModuleFileNameA(m_hInst, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::string();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // Example: a 300-character path first fills all 260 characters, the buffer grows to 520,
        // and the second call returns 300, which becomes the size.
        path.resize(path.size() * 2);
    }
}

HRESULT CComModule::AddCommonReplacements(CRegistrar& registrar)
{
    std::string path = GetModuleFileName();
    // "C:\My Dir\x.dll" becomes "\"C:\My Dir\x.dll\"" for MODULE, while "C:\x.dll" stays unquoted.
    std::string quoted = path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
    registrar.AddReplacement("MODULE", quoted.c_str());
    registrar.AddReplacement("MODULE_RAW", path.c_str());
    return S_OK;
}

HRESULT CComModule::UpdateRegistryFromResource(UINT resourceId, BOOL bRegister,
                                               const RegistryReplacement* extra) noexcept
{
    // MAKEINTRESOURCEA lets both overloads share UpdateRegistry, which hands the name or id to the
    // registrar.
    return UpdateRegistry(MAKEINTRESOURCEA(resourceId), bRegister, extra);
}

HRESULT CComModule::UpdateRegistryFromResource(LPCSTR resourceName, BOOL bRegister,
                                               const RegistryReplacement* extra) noexcept
{
    return UpdateRegistry(resourceName, bRegister, extra);
}

HRESULT CComModule::UpdateRegistry(LPCSTR resource, BOOL bRegister, const RegistryReplacement* extra) noexcept
{
    return ExceptionBarrier([&]() -> HRESULT {
        CRegistrar registrar;
        HRESULT hr = AddCommonReplacements(registrar);
        if (FAILED(hr))
            return hr;
        // The extras list ends at the first entry with a null key; a null list adds none.
        for (; extra && extra->key; ++extra)
            registrar.AddReplacement(extra->key, extra->data);
        // Scripts are read from the resource instance, which Init sets to the module instance.
        return bRegister ? registrar.ResourceRegister(m_hInstResource, resource)
                         : registrar.ResourceUnregister(m_hInstResource, resource);
    });
}
