// The words for a record's data type, function field, storage number and tariff, read
// from its DIF and DIFEs.
#pragma once

#include "mbus/decoding/MBusRecordLayout.h"

#include <string>

std::string GetDataTypeName(const MBusRecord& record);
std::string GetFunctionText(const MBusRecord& record);
std::string GetStorageText(const MBusRecord& record);
std::string GetTariffText(const MBusRecord& record);
