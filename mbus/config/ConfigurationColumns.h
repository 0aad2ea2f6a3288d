// Column numbers of a configuration row (0-based) that more than one row kind reads,
// and the fewest fields each row kind needs.
#pragma once

namespace ConfigColumn
{
inline constexpr int Keyword = 0;
inline constexpr int Channel = 1;
inline constexpr int Group = 2;
inline constexpr int Device = 3;
inline constexpr int Tag = 4;
inline constexpr int Area = 5;
inline constexpr int Text = 7;
inline constexpr int ConnectOnDemand = 17;
inline constexpr int IdleDisconnect = 18;
} // namespace ConfigColumn

namespace MinFields
{
inline constexpr int AnyRow = 6;
inline constexpr int Root = 19;
inline constexpr int Area = 19;
inline constexpr int Channel = 35;
inline constexpr int Group = 17;
inline constexpr int Device = 25;
inline constexpr int Tag = 22;
} // namespace MinFields
