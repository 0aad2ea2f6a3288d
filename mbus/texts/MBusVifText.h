// The text of a record's VIF and VIFEs, built two ways side by side: the description,
// from the device-text files, and the code text, which names the codes looked up (what a
// tag with flag 0x04 shows). Only the record's own bytes are walked.
#pragma once

#include "mbus/decoding/MBusRecordLayout.h"
#include "mbus/texts/DeviceTextFiles.h"

#include <string>

struct MBusVifTexts
{
    std::string description;
    std::string code;

    const std::string& Pick(bool codes) const { return codes ? code : description; }
};

// header: the data header of the answer (manufacturer code at bytes 4-5, version 6,
// medium 7), which names the manufacturer's file; a shorter one names no file.
MBusVifTexts GetVifText(const MBusRecord& record, const MBusRecord& header, const CDeviceTextFiles& files);

// The manufacturer's section of a data header: letters, "%.2x" version, "%.2X" medium;
// false when the header is too short to name one.
bool ManufacturerSection(const MBusRecord& header, std::string& letters, std::string& section);
