/*
 * Builds one outgoing frame of a tag write. For a secondary-addressed device not yet selected, it
 * puts only a selection. Otherwise the tag's template (or, in mode 4, the client's text) is parsed
 * once into at most two hex pieces held in the tag. Each later call turns the piece at writeStep
 * into bytes, appends in mode 0 the value encoded by the piece's DIF, and puts an SND_UD long
 * frame. Every refusal goes through Refuse, which clears the continue flag so the sequence loop
 * stops.
 */
#include "mbus/master/MBusWriteRequest.h"

#include "mbus/config/HexText.h"
#include "mbus/config/RowFields.h"
#include "mbus/master/MBusChannelExchange.h"
#include "mbus/master/MBusDeviceExchange.h"
#include "mbus/master/MBusQuality.h"
#include "mbus/master/MBusRequestBuilder.h"
#include "mbus/master/MBusRequestKind.h"
#include "mbus/master/MBusTagWrite.h"
#include "mbus/master/MBusWriteEncoders.h"
#include "mbus/master/MBusWriteSequence.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A template starting with this byte carries its DIF in the second byte.
constexpr BYTE ManufacturerDif = 0x0F;
// Stored in writeTemplateState in place of WriteTemplateNotParsed once parsing has split the text.
constexpr int SinglePiece = 1;
constexpr int TwoPieces = 2;

// Clears continueFlag so the write loop ends, reports refusedQuality through quality, and passes
// the write code back unchanged.
int Refuse(CMBusChannelExchange& channel, WORD& quality, WORD refusedQuality, int code)
{
    channel.continueFlag = 0;
    quality = refusedQuality;
    return code;
}

CMBusWriteRecord PieceOf(const CString& text)
{
    CMBusWriteRecord record;
    record.text = text;
    record.length = text.GetLength();
    return record;
}

// Reads the BSTR without checking the type; both callers test VT_BSTR first.
CString VariantText(const VARIANT& value)
{
    return CString(V_BSTR(&value));
}

// Step one of a write's SND_UD frames: the template (or the client's text) split into
// its pieces, and in write mode 0 the written text split the same way.
int ParseTemplate(CMBusChannelExchange& channel, CMBusTagWrite& tag, const VARIANT& value, WORD& quality)
{
    const bool isText = V_VT(&value) == VT_BSTR;
    CString text;
    if (tag.writeMode == MBusWriteMode::ClientText)
    {
        if (!isText)
            return Refuse(channel, quality, MBusQuality::ConfigurationMismatch, MBusWriteCode::NotAString);
        text = VariantText(value);
    }
    else
        text = tag.writeTemplate;
    // Upper-casing makes the record texts match the upper-case hexadecimal form that
    // CMBusWriteRecord keeps.
    text.MakeUpper();
    tag.writeRecords.clear();
    // Only the first ':' splits, so "0F12:AB" gives the pieces "0F12" and "AB".
    const int separator = text.Find(CMBusTagWrite::WriteTemplatePieceSeparator);
    if (separator >= 0)
    {
        tag.writeTemplateState = TwoPieces;
        tag.writeRecords.push_back(PieceOf(text.Left(separator)));
        tag.writeRecords.push_back(PieceOf(text.Mid(separator + 1)));
        // A second piece needs a second SND_UD, so the loop is asked to run once more.
        channel.continueFlag = 1;
    }
    else
    {
        tag.writeTemplateState = SinglePiece;
        tag.writeRecords.push_back(PieceOf(text));
    }
    // Every piece is checked after the split, so a bad second piece refuses the write before any
    // frame goes out.
    for (const CMBusWriteRecord& record : tag.writeRecords)
    {
        if (!CMBusTagWrite::IsSendableWritePiece(record.text))
            return Refuse(channel, quality, MBusQuality::WriteFailed, MBusWriteCode::NotEncodable);
    }
    // The written text must split like the template: "5:7" pairs with two pieces and "5" with one;
    // "5:7" against a single piece is refused.
    if (tag.writeMode == MBusWriteMode::EncodeValue && isText)
    {
        const CString written = VariantText(value);
        const int valueSeparator = written.Find(CMBusTagWrite::WriteTemplatePieceSeparator);
        if (valueSeparator >= 0 && tag.writeTemplateState == TwoPieces)
        {
            tag.writeRecords[0].valueText = written.Left(valueSeparator);
            tag.writeRecords[1].valueText = written.Mid(valueSeparator + 1);
        }
        else if (valueSeparator < 0 && tag.writeTemplateState == SinglePiece)
            tag.writeRecords[0].valueText = written;
        else
            return Refuse(channel, quality, MBusQuality::WriteFailed, MBusWriteCode::CannotWrite);
    }
    else if (tag.writeMode < MBusWriteMode::EncodeValue || tag.writeMode > MBusWriteMode::ClientText)
        return Refuse(channel, quality, MBusQuality::ConfigurationMismatch, MBusWriteCode::CannotWrite);
    // Each parse starts the write at its first piece.
    tag.writeStep = 0;
    return MBusWriteCode::Success;
}

// The decimal number a text begins with, as unsigned 64 bits; a leading minus sign wraps
// around to the two's complement. false when the text begins with no number or the
// number does not fit 64 bits.
bool ReadWrittenInteger(const std::string& text, std::int64_t& value)
{
    // Leading spaces, tabs and line ends are skipped, and anything after the digits is ignored, so
    // "  -12abc" reads as −12.
    size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string::npos)
        return false;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+')
        ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return false;
    std::uint64_t number = 0;
    constexpr std::uint64_t Limit = std::numeric_limits<std::uint64_t>::max();
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        // Refuses before number·10 + digit would pass 2^64 − 1.
        if (number > (Limit - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    // Negating in unsigned arithmetic and casting gives two's complement, so "-5" becomes 2^64 −
    // 5, which reads back as −5.
    value = static_cast<std::int64_t>(negative ? 0 - number : number);
    return true;
}

// The value text of the current piece encoded by the DIF's data-field code.
int EncodeWrittenText(BYTE dif, const std::string& text, std::vector<BYTE>& data)
{
    // Indexed by the DIF's low four bits. For example, DIF 0x02 takes 2 integer bytes and DIF 0x0A
    // takes 2 BCD bytes; a zero entry in both tables means neither kind.
    static constexpr int IntegerBytes[16] = {0, 1, 2, 3, 4, 0, 6, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    static constexpr int BcdBytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 6, 0};
    // Code 5 has no entry in either table and is encoded as a 32-bit float below; any other code
    // with no entry has no encoder.
    const int code = dif & 0x0F;
    int result = MBusEncodeResult::Done;
    if (IntegerBytes[code] > 0)
    {
        std::int64_t number = 0;
        result = ReadWrittenInteger(text, number) ? EncodeIntegerValue(number, IntegerBytes[code], data)
                                                  : MBusEncodeResult::OutOfRange;
    }
    else if (BcdBytes[code] > 0)
        result = EncodeBcdValue(text, BcdBytes[code], data);
    else if (code == 0x5)
        result = EncodeReal32Value(static_cast<float>(ParseDecimalFloat(CString(text.c_str()))), data);
    else
        return MBusWriteCode::NoEncoder;
    // Every negative encoder result, whatever its kind, becomes NotEncodable.
    return result < 0 ? MBusWriteCode::NotEncodable : MBusWriteCode::Success;
}
} // namespace

// Returns Success both for a selection and for an SND_UD, and channel.requestKind tells the caller
// which one was put.
int BuildWriteRequest(CMBusChannelExchange& channel, CMBusDeviceExchange& device, CMBusTagWrite& tag,
                      const VARIANT& value, WORD& quality)
{
    // Cleared first, so every path that returns without putting a frame leaves the send length at
    // zero.
    channel.sendLength = 0;
    // Until the sequence sets initDone after an acknowledged selection, a secondary-addressed
    // device gets only the selection.
    if (!channel.initDone && device.secondaryFlag == 1)
    {
        // A write selects with the plain secondary address, never the extended one.
        PutSelection(channel, device, false);
        return MBusWriteCode::Success;
    }
    // Cleared so that only ParseTemplate's two-piece case can ask for another SND_UD.
    channel.continueFlag = 0;
    if (tag.writeTemplateState == CMBusTagWrite::WriteTemplateNotParsed)
    {
        const int code = ParseTemplate(channel, tag, value, quality);
        if (code != MBusWriteCode::Success)
            return code;
    }
    // Guards the index, for example writeStep 2 after a two-piece template.
    if (tag.writeStep < 0 || tag.writeStep >= static_cast<int>(tag.writeRecords.size()))
        return Refuse(channel, quality, MBusQuality::WriteFailed, MBusWriteCode::CannotWrite);
    const CMBusWriteRecord& record = tag.writeRecords[tag.writeStep];
    std::vector<BYTE> data;
    // Two hex digits make each byte; the condition i + 1 < length drops an odd trailing digit,
    // which the piece check already refuses.
    for (int i = 0; i + 1 < record.length; i += 2)
        data.push_back(HexPairAt(record.text, i));

    if (tag.writeMode == MBusWriteMode::EncodeValue)
    {
        if (V_VT(&value) != VT_BSTR)
            return Refuse(channel, quality, MBusQuality::ConfigurationMismatch, MBusWriteCode::NotAString);
        // With a template starting 0x0F, as in "0F04", the value is encoded by DIF 0x04; the value
        // bytes follow all the template bytes.
        const size_t difAt = !data.empty() && data[0] == ManufacturerDif ? 1 : 0;
        // An empty piece has no DIF and counts as NoEncoder.
        const int code = difAt < data.size()
                             ? EncodeWrittenText(data[difAt], std::string(record.valueText.View()), data)
                             : MBusWriteCode::NoEncoder;
        // NoEncoder points at the configuration and other failures point at the written value,
        // hence the two qualities.
        if (code != MBusWriteCode::Success)
            return Refuse(channel, quality,
                          code == MBusWriteCode::NoEncoder ? MBusQuality::ConfigurationMismatch
                                                           : MBusQuality::WriteFailed,
                          code);
    }
    else if (tag.writeMode < MBusWriteMode::FixedFirst || tag.writeMode > MBusWriteMode::ClientText)
        return Refuse(channel, quality, MBusQuality::ConfigurationMismatch, MBusWriteCode::CannotWrite);

    // The FCB moves only for a frame that goes out.
    device.ToggleWriteFcb();
    PutLongFrame(channel, device.sndUdControl, static_cast<BYTE>(device.primaryAddress), MBusCi::DataSend,
                 data.data(), static_cast<int>(data.size()));
    channel.requestKind = MBusRequestKind::SndUd;
    // Advances only once this piece's frame is in the send buffer.
    ++tag.writeStep;
    return MBusWriteCode::Success;
}
