// The words for a record's data type, function field, storage number, tariff and sub-unit,
// read from its DIF and DIFEs.
#pragma once

#include "mbus/decoding/MBusRecordLayout.h"

#include <string>

std::string GetDataTypeName(const MBusRecord& record);
std::string GetFunctionText(const MBusRecord& record);
std::string GetStorageText(const MBusRecord& record);
std::string GetTariffText(const MBusRecord& record);
// Bit i is bit 6 of the i-th DIFE, over at most ten DIFEs; "0" without DIFE.
std::string GetSubUnitText(const MBusRecord& record);
