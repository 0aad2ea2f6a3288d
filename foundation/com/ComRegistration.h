// Registry questions and registrations of the COM host: whether an AppID runs as a
// service, and component categories.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <comcat.h>

// One component category to register; a list ends with an entry whose catid is NULL.
struct ComponentCategoryEntry
{
    const CATID* catid;
    LCID locale;
    LPCWSTR description;  // not NULL; registered up to its first 127 characters
};

// The longest description a category keeps, without its terminator.
inline constexpr size_t CategoryDescriptionLength = 127;

// isService = TRUE exactly when HKCR\AppID\<appId> has a string value "LocalService"
// (REG_SZ or REG_EXPAND_SZ, at most 260 bytes); the text is not looked at. A key that
// cannot be opened gives its Win32 error and leaves isService alone.
LONG QueryAppIdLocalService(LPCSTR appId, BOOL* isService);

// Registers each entry alone, in order, with the standard categories manager; the
// first failure ends the list. A NULL list raises COleException(E_FAIL).
HRESULT RegisterComponentCategories(const ComponentCategoryEntry* list);
