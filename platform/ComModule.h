// The COM module of a server process: the lock count that keeps the process alive,
// the object map with the registration and revocation of the class objects, and the
// registration of the classes through their registry scripts and category maps.
// The process has one module object; every COM object locks it for its lifetime.
#pragma once

#include "platform/ComCriticalSection.h"
#include "platform/ObjectMapEntry.h"

#include <windows.h>

#include <string>

class CRegistrar;

// Extra replacement variables for a registry script; ends with {nullptr, nullptr}.
struct RegistryReplacement
{
    LPCSTR key;
    LPCSTR data;
};

class CComModule
{
public:
    CComModule() noexcept;
    virtual ~CComModule();
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    // The module the COM objects lock: the one constructed last and not yet destroyed.
    static CComModule* GetModule() noexcept;
    // Used by the object wrappers. Without a module they do nothing.
    static void LockObjectModule();
    // True when a module took the lock.
    static bool LockObjectModuleNoThrow() noexcept;
    static void UnlockObjectModule() noexcept;

    // Stores the map (NULL for none) and calls each entry's ObjectMain(true).
    HRESULT Init(ObjectMapEntry* objectMap, HINSTANCE instance, const GUID* libid = nullptr) noexcept;
    // Releases the cached class objects and calls each entry's ObjectMain(false).
    void Term() noexcept;

    // The new lock count. Overridable: a server decides what the count means.
    virtual LONG Lock();
    virtual LONG Unlock();
    virtual LONG GetLockCount() const noexcept;

    // For each entry up to the NULL class ID while every call so far returned S_OK:
    // entries without a class-object creator are skipped; the class object is made
    // and registered (CoRegisterClassObject with context and flags), its cookie kept
    // in the entry. Returns the first result other than S_OK.
    HRESULT RegisterClassObjects(DWORD context, DWORD flags) noexcept;
    // Revokes every registered entry; the first failure ends the revoking.
    HRESULT RevokeClassObjects() noexcept;
    // The class object of a class of the map (made once and cached in the entry).
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) noexcept;

    // Each class (or only clsid): its registry script, then its categories; the first
    // failure ends it. Then the type library of the module's resources when asked.
    HRESULT RegisterServer(BOOL registerTypeLib = FALSE, const CLSID* clsid = nullptr) noexcept;
    // Each class: categories, then the script with register = FALSE; then the type library.
    HRESULT UnregisterServer(BOOL unregisterTypeLib = FALSE, const CLSID* clsid = nullptr) noexcept;
    HRESULT RegisterTypeLib() noexcept;
    HRESULT UnRegisterTypeLib() noexcept;

    // The replacements every script gets: MODULE (the module's path, in double quotes
    // when it holds a blank) and MODULE_RAW (the path as it is).
    virtual HRESULT AddCommonReplacements(CRegistrar& registrar);
    // Runs the REGISTRY resource of the module with the common and the extra replacements.
    virtual HRESULT UpdateRegistryFromResource(UINT resourceId, BOOL bRegister,
                                               const RegistryReplacement* extra = nullptr) noexcept;
    virtual HRESULT UpdateRegistryFromResource(LPCSTR resourceName, BOOL bRegister,
                                               const RegistryReplacement* extra = nullptr) noexcept;

    HINSTANCE GetModuleInstance() const noexcept { return m_hInst; }
    HINSTANCE GetResourceInstance() const noexcept { return m_hInstResource; }
    // The full path of the module file.
    virtual std::string GetModuleFileName() const;

    ObjectMapEntry* m_pObjMap = nullptr;
    LONG m_nLockCnt = 0;
    GUID m_libid = GUID_NULL;
    HINSTANCE m_hInst = nullptr;
    HINSTANCE m_hInstResource = nullptr;

private:
    HRESULT UpdateRegistry(LPCSTR resource, BOOL bRegister, const RegistryReplacement* extra) noexcept;
    static HRESULT RegisterCategories(const ObjectMapEntry& entry, bool doRegister) noexcept;

    CComCriticalSection m_csObjMap; // guards the cached class objects
};

// In a class body: its registration routine runs the module's REGISTRY resource id.
#define DECLARE_REGISTRY_RESOURCEID(resourceId)                                         \
    static HRESULT UpdateRegistry(BOOL bRegister)                                       \
    {                                                                                   \
        CComModule* module = CComModule::GetModule();                                   \
        return module ? module->UpdateRegistryFromResource(resourceId, bRegister) : E_UNEXPECTED; \
    }

// In a class body: a class without a registry script.
#define DECLARE_NO_REGISTRY()                                                           \
    static HRESULT UpdateRegistry(BOOL) { return S_OK; }
