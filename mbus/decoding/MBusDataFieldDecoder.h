// Turns the data field of one record into a VARIANT of the tag's canonical type, with
// its OPC quality. Each decoder serves the canonical types its data field can carry:
// directly from the field's bits, or through the record's value text. A type it does
// not serve gives OPC_QUALITY_CONFIG_ERROR; a record too short for its data field or an
// invalid BCD number gives OPC_QUALITY_BAD. The VARIANT then stays VT_EMPTY.
#pragma once

#include "mbus/decoding/MBusDecodeSettings.h"
#include "mbus/decoding/MBusRecordLayout.h"

#include <windows.h>
#include <oleauto.h>

class MBusDataFieldDecoder
{
public:
    explicit MBusDataFieldDecoder(const MBusDecodeSettings& settings) noexcept : m_settings(settings) {}

    // Every decoder expects an empty VARIANT and the quality preset to good; it sets the
    // value, or lowers the quality.

    // The value of a variable-structure record, by its DIF data-field code.
    void DecodeRecordValue(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    // The scaled integer forms: data-field codes 0x6, 0x7 and 0xE, only with active
    // scaling; anything else is a configuration error.
    void DecodeScaledRecordValue(VARIANT& value, WORD& quality, const MBusRecord& record) const;

    void DecodeNoData(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeInt8(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeInt16(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeInt24(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeInt32(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeReal32(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeInt48(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeInt64(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeSelection(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeBcd2(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeBcd4(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeBcd6(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeBcd8(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeVariableLength(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeBcd12(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeSpecial(VARIANT& value, WORD& quality, const MBusRecord& record) const;

    // Function 1 of a fixed-structure answer: the tag's counter of the whole frame.
    void DecodeFixedCounter(VARIANT& value, WORD& quality, const MBusRecord& frame) const;

    // Functions 48-50: the record's value as VT_R8 for a VT_I4 or VT_UI4 tag, for the
    // read scaling to bring back to the canonical type.
    void DecodeScaledInt48(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeScaledInt64(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeScaledBcd12(VARIANT& value, WORD& quality, const MBusRecord& record) const;

private:
    void Decode(int dataFieldCode, VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeDirect(int dataFieldCode, VARIANT& value, WORD& quality, const BYTE* field) const;
    void DecodeThroughText(VARIANT& value, WORD& quality, const MBusRecord& record) const;
    void DecodeScaled(VARIANT& value, WORD& quality, const MBusRecord& record) const;

    MBusDecodeSettings m_settings;
};
