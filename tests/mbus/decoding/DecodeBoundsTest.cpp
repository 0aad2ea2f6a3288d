// The decoders read nothing outside the record they are given: every record of the corpus
// (good, error and unsupported telegrams) and every cut of it is decoded flush against a
// no-access page, once at its end and once at its start, and in a work copy whose unused
// bytes hold 0x00 or 0xFF, which must read the same.
#include "DecodeTestSupport.h"
#include "GuardedPage.h"
#include "TestTelegramWalker.h"

#include "mbus/decoding/MBusDifTexts.h"
#include "mbus/decoding/MBusValueTexts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

constexpr int WorkCopySize = 256;

const VARTYPE AllTypes[] = {VT_I2,  VT_I4,  VT_R4,  VT_R8,  VT_BSTR, VT_BOOL, VT_I1,
                            VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_DATE};

// Everything a tag can ask of one record, as one comparable text.
std::string DecodeEverything(const MBusRecord& record)
{
    std::string outcome;
    for (VARTYPE type : AllTypes) {
        MBusDecodeSettings settings = SettingsOf(type, 0x01, 3);
        settings.recordNumber = 2;
        for (auto member : {&MBusDataFieldDecoder::DecodeRecordValue, &MBusDataFieldDecoder::DecodeFixedCounter}) {
            CComVariant value;
            WORD quality = 0xC0;
            (MBusDataFieldDecoder(settings).*member)(value, quality, record);
            outcome += std::to_string(quality) + ":" + VariantValueText(value) + "|";
        }
        settings.gain = 0.01;
        CComVariant scaled;
        WORD quality = 0xC0;
        MBusDataFieldDecoder(settings).DecodeScaledRecordValue(scaled, quality, record);
        outcome += std::to_string(quality) + ":" + VariantValueText(scaled) + "|";
    }
    MBusValueTexts texts(SettingsOf(VT_BSTR, 0x02, 1));
    outcome += texts.DecodeValueToStr(record).text + "|" + MBusValueTexts::FormatLvarText(record) + "|";
    if (record.length > 0)
        outcome += GetDataTypeName(record) + GetFunctionText(record) + GetStorageText(record) + GetTariffText(record);
    return outcome;
}

TEST(DecodeBounds, NoReadOutsideTheRecordAndUnusedBytesDoNotMatter)
{
    GuardedPage page;
    ASSERT_TRUE(page.Ready());
    int records = 0;
    for (const char* kind : {"good", "error", "unsupported"}) {
        std::string folder = CorpusFolder() + "/" + kind;
        for (const std::string& name : FilesWithExtension(folder, ".hex")) {
            std::vector<BYTE> stream;
            if (!ReadHexFile(folder + "/" + name, stream))
                continue;
            std::vector<std::vector<BYTE>> pieces{stream};
            for (const WalkedTelegram& telegram : WalkTelegrams(stream))
                pieces.insert(pieces.end(), telegram.entries.begin(), telegram.entries.end());
            for (const std::vector<BYTE>& piece : pieces) {
                int whole = std::min(static_cast<int>(piece.size()), WorkCopySize);
                for (int length = 0; length <= whole; ++length) {
                    std::string atEnd = DecodeEverything(page.AtEnd(piece.data(), length));
                    std::string atStart = DecodeEverything(page.AtStart(piece.data(), length));
                    EXPECT_EQ(atEnd, atStart) << name << " cut to " << length;
                    for (BYTE fill : {BYTE{0x00}, BYTE{0xFF}}) {
                        BYTE workCopy[WorkCopySize];
                        std::memset(workCopy, fill, sizeof workCopy);
                        std::memcpy(workCopy, piece.data(), length);
                        EXPECT_EQ(DecodeEverything(MBusRecord{workCopy, length}), atEnd) << name << " cut to " << length;
                    }
                    ++records;
                }
            }
        }
    }
    EXPECT_GT(records, 5000);
}

}
