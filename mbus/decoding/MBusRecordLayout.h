// Where the parts of one data record lie in its bytes (DIF, DIFEs, VIF, VIFEs, plain-text
// unit, data field). Every position is found inside the record; a chain that runs past
// the record's end leaves the layout incomplete instead of reading on.
#pragma once

#include <windows.h>

// A record: its bytes from the DIF to the last byte of its data field.
struct MBusRecord
{
    const BYTE* bytes = nullptr;
    int length = 0;

    BYTE At(int index) const noexcept { return bytes[index]; }
    bool Has(int index) const noexcept { return index >= 0 && index < length; }
};

inline constexpr BYTE ExtensionBit = 0x80;
inline constexpr int MaxDifChainLength = 11;   // the DIF and ten DIFEs
inline constexpr int MaxVifChainLength = 11;   // the VIF and ten VIFEs
inline constexpr BYTE PlainTextUnitVif = 0x7C; // bit 7 ignored
inline constexpr BYTE ManufacturerSpecificDif = 0x0F;
inline constexpr BYTE MoreRecordsFollowDif = 0x1F;
inline constexpr BYTE IdleFillerDif = 0x2F;

// Data-field size of each DIF data-field code; the variable length (0xD) counts as 0.
int DataFieldSize(int dataFieldCode) noexcept;

// Walks an extension chain that starts at start: the bytes up to and including the first
// one without extension bit, at most maxLength. Returns the chain's length, or -1 when the
// record ends inside it.
int ExtensionChainLength(const MBusRecord& record, int start, int maxLength) noexcept;

class MBusRecordLayout
{
public:
    explicit MBusRecordLayout(const MBusRecord& record) noexcept;

    BYTE Dif() const noexcept { return m_dif; }
    int DataFieldCode() const noexcept { return m_dif & 0x0F; }
    // The DIF/DIFE chain is complete and a VIF follows it.
    bool HasVif() const noexcept { return m_vifStart >= 0; }
    BYTE Vif() const noexcept { return m_vif; }
    // The VIF chain (and a plain-text unit) is complete: the data field starts at
    // DataStart().
    bool HasDataStart() const noexcept { return m_dataStart >= 0; }
    int DataStart() const noexcept { return m_dataStart; }
    // The VIF or a VIFE, bit 7 ignored, is the plain-text unit code. After a plain-text
    // VIF its unit text follows at once, and its VIFEs after the text; after a plain-text
    // VIFE the text follows the whole chain.
    bool HasPlainTextUnit() const noexcept { return m_plainTextUnit; }
    // The record holds its header and at least size data-field bytes; the field is then
    // the last size bytes of the record.
    bool HoldsDataField(int size) const noexcept;

private:
    int m_length = 0;
    BYTE m_dif = 0;
    BYTE m_vif = 0;
    int m_vifStart = -1;
    int m_dataStart = -1;
    bool m_plainTextUnit = false;
};
