// What the master's last request was, and the init modes of a device with the internal
// values that carry a sequence's second step.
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

namespace InitMode
{
inline constexpr int RequestOnly = 0;
inline constexpr int Nke = 1;
inline constexpr int Reset = 2;
inline constexpr int NkeReset = 3;
inline constexpr int DataSend = 4;
inline constexpr int NkeDataSend = 5;
inline constexpr int ShortSelection = 6; // secondary: short selection, SND_NKE, selection
// Second and later steps within one poll.
inline constexpr int ResetAfterSelection = 50;
inline constexpr int ResetAfterNke = 51;
inline constexpr int DataSendAfterSelection = 52;
inline constexpr int DataSendAfterNke = 53;
inline constexpr int SelectedNke = 54;
inline constexpr int SelectAgain = 55;
} // namespace InitMode
