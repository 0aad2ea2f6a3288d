// What the master's last request was.
#pragma once

namespace MBusRequestKind
{
inline constexpr int SndNke = 0;
inline constexpr int ApplicationReset = 1;
inline constexpr int DataSend = 2;
inline constexpr int Selection = 3;
inline constexpr int ReqUd2 = 4;
inline constexpr int SndUd = 5;
} // namespace MBusRequestKind
