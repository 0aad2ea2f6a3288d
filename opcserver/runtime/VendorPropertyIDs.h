// The server's own item-property IDs, beside the OPC standard ones (OPC_PROPERTY_*).
#pragma once

#include <windows.h>

// Ten consecutive IDs, 15000 to 15009; each has one row in CQELPropertyTable::StandardRows, which
// gives its description, VARTYPE and short name.
inline constexpr DWORD PropertyIdItemID = 15000;
inline constexpr DWORD PropertyIdItemName = 15001;
inline constexpr DWORD PropertyIdUsageCount = 15002;
inline constexpr DWORD PropertyIdDataTypeText = 15003;
inline constexpr DWORD PropertyIdValueText = 15004;
inline constexpr DWORD PropertyIdQualityText = 15005;
inline constexpr DWORD PropertyIdTimeStampText = 15006;
inline constexpr DWORD PropertyIdAccessRightsText = 15007;
inline constexpr DWORD PropertyIdVisible = 15008;
inline constexpr DWORD PropertyIdAddable = 15009;
