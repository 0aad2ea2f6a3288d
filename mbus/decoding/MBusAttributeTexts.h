// The words for a record's data type, function field, storage number, tariff and sub-unit,
// read from its DIF and DIFEs, and the small text helpers of the attribute texts.
#pragma once

#include "mbus/decoding/MBusRecordLayout.h"

#include <string>

std::string GetDataTypeName(const MBusRecord& record);
std::string GetFunctionText(const MBusRecord& record);
std::string GetStorageText(const MBusRecord& record);
std::string GetTariffText(const MBusRecord& record);
// Bit i is bit 6 of the i-th DIFE, over at most ten DIFEs; "0" without DIFE.
std::string GetSubUnitText(const MBusRecord& record);

// Blanks up to width, at the end or in front; a longer text stays as it is.
std::string PadText(const std::string& text, size_t width, bool atEnd);
// Three characters, each a 5-bit group plus 64, nothing masked (bit 15 gives a first
// character beyond "Z"); 0 gives the empty text.
std::string ManufacturerToLetters(WORD code);
