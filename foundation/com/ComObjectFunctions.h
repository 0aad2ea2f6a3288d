// Small questions put to COM objects and GUIDs.
#pragma once

#include "platform/String.h"

#include <objbase.h>

// The reference count the object had on entry (an AddRef/Release probe).
// A NULL object raises COleException(E_FAIL), as do the two queries below.
ULONG GetComRefCount(IUnknown* object);

// Through the object's IMultiQI when it has one, else one QueryInterface per entry.
HRESULT QueryMultipleInterfaces(IUnknown* object, ULONG count, MULTI_QI* entries);
// Each entry gets its own result (and a NULL interface on failure). S_OK when every
// entry succeeded, S_FALSE when some did, E_NOINTERFACE when none did.
HRESULT QueryInterfacesOneByOne(IUnknown* object, ULONG count, MULTI_QI* entries);

// The registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; empty when it cannot be made.
CString StringFromGuid(REFGUID guid);
