// What a tag delivers of its record, by its Function (configuration column 20): one
// handler per Function and answer structure for the value, the DIF fields, the access
// number and the scaled forms. A Function without a handler, or a canonical type its
// handler does not serve, gives OPC_QUALITY_CONFIG_ERROR and leaves the VARIANT empty.
// The record attribute and header texts are the texts' own (MBusAttributeFunctions).
#pragma once

#include "mbus/decoding/MBusDecodeSettings.h"
#include "mbus/decoding/MBusFunctionNumbers.h"
#include "mbus/decoding/MBusRecordLayout.h"

#include <windows.h>
#include <oleauto.h>

class MBusFunctionTable
{
public:
    explicit MBusFunctionTable(const MBusDecodeSettings& settings) noexcept : m_settings(settings) {}

    static bool IsHeaderFunction(int function) noexcept
    {
        return function >= MBusFunction::FirstHeaderFunction && function <= MBusFunction::LastHeaderFunction;
    }

    // Both expect an empty VARIANT and the quality preset to good. The variable
    // structure's record 0 is the 12-byte header; the fixed structure hands the frame.
    void GetVariableValue(int function, VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void GetFixedValue(int function, VARIANT& value, WORD& quality, const MBusRecord& frame) const;

private:
    MBusDecodeSettings m_settings;
};
