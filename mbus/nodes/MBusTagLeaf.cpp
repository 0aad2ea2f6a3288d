#include "mbus/nodes/MBusTagLeaf.h"

#include "mbus/config/ConfigurationColumns.h"
#include "mbus/config/HexText.h"
#include "mbus/config/RowFields.h"

#include <cmath>

namespace
{
namespace Column
{
constexpr int RecordNumber = 19;
constexpr int Function = 20;
constexpr int CanonicalType = 21;
constexpr int AccessRights = 22;
constexpr int ByteOffset = 23;
constexpr int BitNumber = 24;
constexpr int Flags = 25;
constexpr int Offset = 26;
constexpr int Gain = 27;
constexpr int RawLow = 31;
constexpr int RawHigh = 32;
constexpr int EngineeringLow = 33;
constexpr int EngineeringHigh = 34;
constexpr int Decimals = 35;
constexpr int WriteMode = 36;
constexpr int WriteTemplate = 37;
} // namespace Column

bool IsSendablePiece(const CString& piece)
{
    return piece.GetLength() <= CMBusTagLeaf::MaxWriteTemplatePiece && piece.GetLength() % 2 == 0 &&
           IsHexText(piece);
}
} // namespace

CMBusTagLeaf::CMBusTagLeaf() : CQELLeaf(nullptr)
{
}

CMBusTagLeaf::~CMBusTagLeaf() = default;

bool CMBusTagLeaf::Parse(const CStringArray& row, const CString& channelKey)
{
    if (row.GetSize() < MinFields::Tag)
        return false;
    SetName(row[ConfigColumn::Tag]);
    text = row[ConfigColumn::Text];
    SetChannelName(channelKey);
    GetIntField(row, Column::RecordNumber, recordNumber, 0);
    GetIntField(row, Column::Function, function, 0);
    GetIntField(row, Column::CanonicalType, canonicalType, 0);

    int rights = 0;
    GetIntField(row, Column::AccessRights, rights, static_cast<int>(DefaultAccessRights));
    SetAccessRights(static_cast<DWORD>(rights));
    SetCanonicalDataType(static_cast<VARTYPE>(canonicalType & 0xFFFF));

    GetIntFieldIfSet(row, Column::ByteOffset, byteOffset);
    GetIntFieldIfSet(row, Column::BitNumber, bitNumber);
    GetIntFieldIfSet(row, Column::Flags, flags);
    ReadScaling(row);
    GetIntFieldIfSet(row, Column::Decimals, decimals);
    GetIntFieldIfSet(row, Column::WriteMode, writeMode);
    GetTextField(row, Column::WriteTemplate, writeTemplate, CString());
    return true;
}

void CMBusTagLeaf::ReadScaling(const CStringArray& row)
{
    if (HasField(row, Column::RawLow) && HasField(row, Column::RawHigh) && HasField(row, Column::EngineeringLow) &&
        HasField(row, Column::EngineeringHigh))
    {
        const double rawLow = ParseDecimalFloat(row[Column::RawLow]);
        const double rawHigh = ParseDecimalFloat(row[Column::RawHigh]);
        const double engineeringLow = ParseDecimalFloat(row[Column::EngineeringLow]);
        const double engineeringHigh = ParseDecimalFloat(row[Column::EngineeringHigh]);
        // Also catches a span that is not a number.
        if (!(std::fabs(rawHigh - rawLow) >= MinRawSpan))
        {
            offset = 0.0;
            gain = 0.0;
            m_scalingInvalid = true;
            return;
        }
        gain = (engineeringHigh - engineeringLow) / (rawHigh - rawLow);
        offset = engineeringLow - gain * rawLow;
        return;
    }
    GetFloatField(row, Column::Offset, offset, 0.0);
    GetFloatField(row, Column::Gain, gain, 1.0);
}

bool CMBusTagLeaf::IsWriteTemplateSendable() const
{
    const int separator = writeTemplate.Find(WriteTemplatePieceSeparator);
    if (separator < 0)
        return IsSendablePiece(writeTemplate);
    return IsSendablePiece(writeTemplate.Left(separator)) && IsSendablePiece(writeTemplate.Mid(separator + 1));
}
