// Result codes of a configuration read and their texts. Row codes stop the file at
// their row; -101, -102 and -108 belong to the table but no row produces them.
#pragma once

#include "platform/String.h"

namespace ConfigError
{
inline constexpr int None = 0;
inline constexpr int NoFields = -101;
inline constexpr int UnknownTagType = -102;
inline constexpr int TooFewChannelFields = -103;
inline constexpr int TooFewGroupFields = -104;
inline constexpr int TooFewDeviceFields = -105;
inline constexpr int TooFewTagFields = -106;
inline constexpr int DuplicateChannelName = -107;
inline constexpr int DuplicateGroupName = -108;
inline constexpr int DuplicateDeviceName = -109;
inline constexpr int DuplicateTagName = -110;
inline constexpr int BadStructure = -111;
inline constexpr int TooFewAreaFields = -112;
inline constexpr int LineTooLong = -113;
} // namespace ConfigError

// The text of a non-zero result; any code outside the table means the file could not
// be opened or read: "file <path> not found".
CString GetConfigurationErrorText(int code, const CString& path);
