#include "mbus/decoding/MBusRecordLayout.h"

int DataFieldSize(int dataFieldCode) noexcept
{
    static const int sizes[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, 0, 6, 0};
    return sizes[dataFieldCode & 0x0F];
}

int ExtensionChainLength(const MBusRecord& record, int start, int maxLength) noexcept
{
    for (int count = 1; count <= maxLength; ++count) {
        int index = start + count - 1;
        if (!record.Has(index))
            return -1;
        if ((record.At(index) & ExtensionBit) == 0 || count == maxLength)
            return count;
    }
    return -1;
}

namespace {

// Past the unit text at start (its length byte and that many characters), or -1 when the
// record ends before the text does.
int SkipPlainTextUnit(const MBusRecord& record, int start) noexcept
{
    if (!record.Has(start))
        return -1;
    int next = start + 1 + record.At(start);
    return next <= record.length ? next : -1;
}

}

MBusRecordLayout::MBusRecordLayout(const MBusRecord& record) noexcept : m_length(record.length)
{
    if (!record.Has(0))
        return;
    m_dif = record.At(0);
    int difChain = ExtensionChainLength(record, 0, MaxDifChainLength);
    if (difChain < 0 || !record.Has(difChain))
        return;
    m_vifStart = difChain;
    m_vif = record.At(difChain);
    int next;
    if ((m_vif & 0x7F) == PlainTextUnitVif) {
        // The unit text follows the VIF itself; VIFEs, if any, come after the text.
        m_plainTextUnit = true;
        next = SkipPlainTextUnit(record, m_vifStart + 1);
        if (next < 0)
            return;
        if (m_vif & ExtensionBit) {
            int vifes = ExtensionChainLength(record, next, MaxVifChainLength - 1);
            if (vifes < 0)
                return;
            next += vifes;
        }
    } else {
        int vifChain = ExtensionChainLength(record, m_vifStart, MaxVifChainLength);
        if (vifChain < 0)
            return;
        next = m_vifStart + vifChain;
        for (int i = m_vifStart + 1; i < next; ++i)
            if ((record.At(i) & 0x7F) == PlainTextUnitVif)
                m_plainTextUnit = true;
        // A plain-text VIFE: the unit text follows the whole chain.
        if (m_plainTextUnit) {
            next = SkipPlainTextUnit(record, next);
            if (next < 0)
                return;
        }
    }
    if (next <= m_length)
        m_dataStart = next;
}

bool MBusRecordLayout::HoldsDataField(int size) const noexcept
{
    return m_dataStart >= 0 && m_length - m_dataStart >= size;
}
