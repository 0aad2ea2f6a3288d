// The texts of the standard OPC error and success codes, and of the server's own
// runtime codes. Codes without an entry are left to the system's message table.
#pragma once

#include "platform/String.h"

#include <windows.h>

// The server's own runtime codes.
inline constexpr HRESULT QELErrorTransactionTimeout = static_cast<HRESULT>(0xC0048001);
inline constexpr HRESULT QELErrorUndefinedSignal = static_cast<HRESULT>(0xC0048002);
inline constexpr HRESULT QELErrorServerSuspended = static_cast<HRESULT>(0xC0048003);
inline constexpr HRESULT QELErrorLeafNotAddable = static_cast<HRESULT>(0xC0048004);
inline constexpr HRESULT QELErrorSimulated = static_cast<HRESULT>(0xC0048006);

// Which text 0xC0040203 has: Data Access (the property ID) or Alarms and Events (the
// area name).
inline constexpr int ErrorTextModeDataAccess = 0;
inline constexpr int ErrorTextModeAlarmsEvents = 1;

// The OPC text of the code; false when the table has none. 0xC0040203 with a mode
// other than the two raises CInvalidArgException.
bool LookupOPCErrorText(HRESULT code, int mode, CString& text);
// The text of one of the server's runtime codes; false for any other code.
bool LookupRuntimeErrorText(HRESULT code, CString& text);
