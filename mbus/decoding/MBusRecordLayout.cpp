#include "mbus/decoding/MBusRecordLayout.h"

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
    int vifChain = ExtensionChainLength(record, m_vifStart, MaxVifChainLength);
    if (vifChain < 0)
        return;
    for (int i = 0; i < vifChain; ++i)
        if ((record.At(m_vifStart + i) & 0x7F) == PlainTextUnitVif)
            m_plainTextUnit = true;
    int next = m_vifStart + vifChain;
    if (m_plainTextUnit) {
        if (!record.Has(next))
            return;
        next += 1 + record.At(next);
    }
    if (next <= m_length)
        m_dataStart = next;
}

bool MBusRecordLayout::HoldsDataField(int size) const noexcept
{
    return m_dataStart >= 0 && m_length - m_dataStart >= size;
}
