// The Functions of a tag (configuration column 20): what the tag delivers of its record
// or of the answer's data header.
#pragma once

namespace MBusFunction
{
inline constexpr int Value = 1;
inline constexpr int Unit = 2;
inline constexpr int SubUnit = 3;
inline constexpr int Tariff = 4;
inline constexpr int StorageNumber = 5;
inline constexpr int FunctionField = 6;
inline constexpr int DataType = 7;
inline constexpr int FullDescription = 8;
inline constexpr int RecordBytes = 9;
inline constexpr int HeaderSummary = 16;
inline constexpr int IdentNumber = 17;
inline constexpr int Manufacturer = 18;
inline constexpr int Version = 19;
inline constexpr int Medium = 20;
inline constexpr int AccessNumber = 21;
inline constexpr int Status = 22;
inline constexpr int Signature = 23;
inline constexpr int FirstHeaderFunction = HeaderSummary; // 16-23 read the header, record 0
inline constexpr int LastHeaderFunction = Signature;
// The scaled value of an Int48, Int64 or BCD12 record as a 32-bit integer: its integer
// part (49) or its fraction in decimals (50). 48 is decoded the same way but names no
// form, so its read is never good.
inline constexpr int ScaledWithoutForm = 48;
inline constexpr int ScaledIntegerPart = 49;
inline constexpr int ScaledFraction = 50;
} // namespace MBusFunction
