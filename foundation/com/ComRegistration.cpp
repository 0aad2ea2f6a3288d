/*
 * Answers whether an AppID under HKEY_CLASSES_ROOT names a LocalService, and registers component
 * categories through the standard component categories manager. The AppID lookup opens the AppID
 * key and then the application's subkey and reads one value into a fixed buffer; the category
 * registration walks a list ended by a NULL catid and stops at the first failure.
 */
#include "foundation/com/ComRegistration.h"

#include "foundation/com/HResultTrap.h"
#include "platform/ComPtr.h"
#include "platform/InvalidArgException.h"
#include "platform/OleException.h"
#include "platform/RegKey.h"

#include <cwchar>

namespace
{
constexpr LPCSTR AppIdKeyName = "AppID";
constexpr LPCSTR LocalServiceValueName = "LocalService";
// A longer "LocalService" value reads as absent.
constexpr DWORD LocalServiceBufferSize = 260;
} // namespace

LONG QueryAppIdLocalService(LPCSTR appId, BOOL* isService)
{
    EnsureArgument(appId != nullptr && isService != nullptr);
    CRegKey appIds;
    LONG error = appIds.Open(HKEY_CLASSES_ROOT, AppIdKeyName, KEY_READ);
    if (error != ERROR_SUCCESS)
        return error;
    CRegKey application;
    error = application.Open(appIds, appId, KEY_READ);
    if (error != ERROR_SUCCESS)
        return error;

    // A value longer than the buffer makes RegQueryValueExA fail with ERROR_MORE_DATA, so it
    // counts as no service.
    BYTE data[LocalServiceBufferSize];
    DWORD size = sizeof data;
    // type starts as REG_NONE so a failed read can never pass the text check.
    DWORD type = REG_NONE;
    const LONG read = RegQueryValueExA(application, LocalServiceValueName, nullptr, &type, data, &size);
    // A value counts only as a string that ends in its terminator; a missing value sets FALSE, yet
    // the call still returns ERROR_SUCCESS.
    const bool isText = type == REG_SZ || type == REG_EXPAND_SZ;
    *isService = read == ERROR_SUCCESS && isText && (size == 0 || data[size - 1] == 0);
    return ERROR_SUCCESS;
}

HRESULT RegisterComponentCategories(const ComponentCategoryEntry* list)
{
    if (list == nullptr)
        ThrowOleException(E_FAIL);
    CComPtr<ICatRegister> manager;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICatRegister, reinterpret_cast<void**>(&manager));
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    for (const ComponentCategoryEntry* entry = list; entry->catid != nullptr; ++entry)
    {
        EnsureArgument(entry->description != nullptr);
        CATEGORYINFO info = {};
        info.catid = *entry->catid;
        info.lcid = entry->locale;
        // wcsncpy leaves no terminator when the text has 127 characters or more, so the last
        // element is set by hand; a 200-character description keeps its first 127.
        std::wcsncpy(info.szDescription, entry->description, CategoryDescriptionLength);
        info.szDescription[CategoryDescriptionLength] = L'\0';
        // One entry per call, so the entries before a failing one stay registered.
        hr = manager->RegisterCategories(1, &info);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
    }
    return S_OK;
}
