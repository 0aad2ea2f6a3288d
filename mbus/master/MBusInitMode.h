// The init modes of a device, with the internal values that carry a sequence's second
// step.
#pragma once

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
