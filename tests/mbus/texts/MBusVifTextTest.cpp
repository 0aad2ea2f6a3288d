// The VIF text of a record from the device-text files, and the files' fallbacks.
#include "DeviceTextFixture.h"

#include "mbus/decoding/ManufacturerLetters.h"
#include "mbus/texts/MBusVifText.h"
#include "tests/mbus/decoding/DecodeTestSupport.h"
#include "tests/mbus/decoding/GuardedPage.h"

#include <gtest/gtest.h>

namespace
{
// Identification 12345678, manufacturer 0x0442 (ABB), version 0x20, medium 0x02.
const char SpecialMeterHeader[] = "78 56 34 12 42 04 20 02 1A 00 00 00";
// The same maker with version 0x21.
const char OtherVersionHeader[] = "78 56 34 12 42 04 21 02 1A 00 00 00";
// A maker without a file (0x0443: ABC).
const char NoFileHeader[] = "78 56 34 12 43 04 20 02 1A 00 00 00";

// Parses both hex strings into byte vectors and hands them to GetVifText as a record and a header,
// with a fresh CDeviceTextFiles over the fixture folder. The vectors are locals that outlive the
// call. The header defaults to the special meter header, so most cases name only the record.
MBusVifTexts VifTexts(const CDeviceTextFixture& fixture, const std::string& recordHex,
                      const std::string& headerHex = SpecialMeterHeader)
{
    const std::vector<BYTE> record = HexBytes(recordHex);
    const std::vector<BYTE> header = HexBytes(headerHex);
    return GetVifText(RecordOf(record), RecordOf(header), CDeviceTextFiles(fixture.Folder()));
}

TEST(VifText, DescriptionAndCodeTexts)
{
    CDeviceTextFixture fixture;
    // Each row gives a record, the header it is read under, and the expected description and code
    // texts. The fixture's text files supply the texts, so "Empty" is the lookup fallback for a
    // key the files lack.
    const struct
    {
        const char* record;
        const char* header;
        const char* description;
        const char* code;
    } cases[] = {
        {"04 13 D2 04 00 00", SpecialMeterHeader, "Volume (m m^3)", "VIF13 "},
        {"04 3B 00 00 00 00", SpecialMeterHeader, "Volume flow upper", "VIF3b "}, // key written 3B
        {"04 23 00 00 00 00", SpecialMeterHeader, "Empty", "VIF23 "},
        {"04 93 3B 00 00 00 00", SpecialMeterHeader, "Volume (m m^3) per hour", "VIF13 VIFE3b "},
        {"0F 01 02 03", SpecialMeterHeader, "Manufacturer specific", "0F Manufacturer specific"},
        {"1F", SpecialMeterHeader, "Manufacturer specific", "1F Manufacturer specific"},
        {"0D 7C 03 43 42 41 00", SpecialMeterHeader, "ABC", "VIF7C "},
        {"0D 7C 09 43 42 41", SpecialMeterHeader, "ABC", "VIF7C "}, // the text ends with the record
        {"04 7E 00 00 00 00", SpecialMeterHeader, "", "VIF7E "},
        {"04 7F 00 00 00 00", SpecialMeterHeader, "", "VIF7F "},
        {"02 FB 1A 00 00", SpecialMeterHeader, "Relative humidity ", "FB1a "},
        {"02 FD 17 00 00", SpecialMeterHeader, "Error flags ", "FD17 "},
        {"02 FE 13 00 00", SpecialMeterHeader, "", "FE N/A"},
        {"0D FC 03 43 42 41 12 02 41 42", SpecialMeterHeader, "ABC Average", "FC N/A12 "},
        {"04 93 FC 20 00 00 00 00", SpecialMeterHeader, "Volume (m m^3) Per second", "VIF13 FC20 "},
        {"04 93 15 00 00 00 00", SpecialMeterHeader, "Volume (m m^3) |Error: ManSpec FF15", "VIF13 VIFE15 "},
        {"04 93 12 00 00 00 00", SpecialMeterHeader, "Volume (m m^3) |Error: Average", "VIF13 VIFE12 "},
        // Each VIFE with its extension bit introduces the next byte as a VIFE.
        {"04 93 92 3B 00 00 00 00", SpecialMeterHeader, "Volume (m m^3) |Error: Averageper hour",
         "VIF13 VIFE12 VIFE3b "},
        // Manufacturer codes: no file, another version, the special meter's codes.
        {"04 FF 10 00 00 00 00", NoFileHeader, "ManSpec FF10 ", "FF10 "},
        {"04 FF 10 00 00 00 00", OtherVersionHeader, "Other version ", "FF10 "},
        {"04 FF 10 00 00 00 00", SpecialMeterHeader, "Plain ABB ", "FF10 "},
        {"04 FF 11 00 00 00 00", SpecialMeterHeader, "ManSpec FF11 ", "FF11 "},
        {"04 FF ED 93 3B 00 00", SpecialMeterHeader, "Special ED per hour", "FF6d VIFE3b "},
        {"04 FF F8 03 01 00 00", SpecialMeterHeader, "Signifies harmonic number 03 Status Overflow ", "FF78 "},
        {"04 FF F8 00 00 00 00", SpecialMeterHeader, "Total harmonics ", "FF78 "},
        {"04 FF F8 83 02 00 00", SpecialMeterHeader, "Signifies harmonic number 03 Status Empty ", "FF78 "},
        // A header too short to name a maker names no file.
        {"04 FF 10 00 00 00 00", "78 56 34 12 42 04", "ManSpec FF10 ", "FF10 "},
    };
    // Every row is decoded on its own against the same fixture. The failure message names both
    // record and header, so the failing row can be found in the table.
    for (const auto& c : cases)
    {
        const MBusVifTexts texts = VifTexts(fixture, c.record, c.header);
        EXPECT_EQ(texts.description, c.description) << c.record << " / " << c.header;
        EXPECT_EQ(texts.code, c.code) << c.record << " / " << c.header;
    }
}

// Each record is cut to every length from 0 up to its full size and placed at the very end of a
// guarded page, so a read past the given length faults. No text is checked, only that every call
// returns.
TEST(VifText, CutRecordsReadNothingPastTheirEnd)
{
    CDeviceTextFixture fixture;
    const CDeviceTextFiles files(fixture.Folder());
    GuardedPage page;
    // Without a ready guarded page the cut records would sit in ordinary memory, where an overread
    // would pass unnoticed.
    ASSERT_TRUE(page.Ready());
    const std::vector<BYTE> header = HexBytes(SpecialMeterHeader);
    for (const char* hex : {"04 93 3B 00 00 00 00", "0D FC 03 43 42 41 12 02 41 42", "04 FF F8 03 01 00 00",
                            "0D 7C 03 43 42 41", "02 FB 1A 00 00", "84 C0 40 93 92 FC 20 00", "04 FF ED 93 3B"})
    {
        const std::vector<BYTE> bytes = HexBytes(hex);
        // The bound is inclusive, so the uncut record is also tried flush against the page end.
        for (size_t length = 0; length <= bytes.size(); ++length)
        {
            GetVifText(page.AtEnd(bytes.data(), static_cast<int>(length)), RecordOf(header), files);
            // The header is cut to length modulo its 12 bytes, so it is never whole. For the
            // 10-byte record, lengths 0 to 10 give headers of 0 to 10 bytes while the record stays
            // whole.
            const MBusRecord cutHeader = page.AtEnd(header.data(), static_cast<int>(length % header.size()));
            GetVifText(RecordOf(bytes), cutHeader, files);
        }
    }
}

TEST(DeviceTextFiles, MissingAndMalformedFilesGiveTheFallback)
{
    CDeviceTextFixture fixture;
    const CDeviceTextFiles files(fixture.Folder());
    EXPECT_EQ(files.Lookup("VIF", "13"), "Volume (m m^3)");
    EXPECT_EQ(files.Lookup("vif", "3b"), "Volume flow upper"); // sections and keys ignore case
    EXPECT_EQ(files.Lookup("VIF", "99"), "Empty");
    EXPECT_EQ(files.Lookup("NOSECTION", "13"), "Empty");
    // A text longer than the lookup buffer comes back cut to DeviceTextBufferSize - 1 characters.
    EXPECT_EQ(files.Lookup("LONG", "text"), std::string(DeviceTextBufferSize - 1, 'L'));
    EXPECT_EQ(CDeviceTextFiles(fixture.Folder() + "missing\\").Lookup("VIF", "13"), "Empty");
    // A maker whose letters name no file falls back as well.
    EXPECT_EQ(files.LookupManufacturer("XYZ", "XYZ2002", "10"), "Empty");

    const struct
    {
        const char* name;
        std::string content;
    } malformed[] = {
        {"binary", std::string("\x00\x01\xFF[VIF]\x00" "13=x\xFE\x00", 14)},
        {"no sections", "13=Volume\r\n14=Other\r\n"},
        {"no equals", "[VIF]\r\n13 Volume\r\n"},
        {"64 KB line", "[VIF]\r\n13=" + std::string(65536, 'x') + "\r\n"},
    };
    // Each malformed content becomes the main text file of its own temporary folder. Key 14 occurs
    // in none of them and must give "Empty". Key 13 may or may not be found, but its text must
    // stay within the buffer, which covers the 64 KB line.
    for (const auto& m : malformed)
    {
        CTemporaryFolder folder;
        WriteWholeFile(folder.File(DeviceTextMainFile), m.content);
        const std::string text = CDeviceTextFiles(folder.Path() + "\\").Lookup("VIF", "14");
        EXPECT_EQ(text, "Empty") << m.name;
        const std::string cut = CDeviceTextFiles(folder.Path() + "\\").Lookup("VIF", "13");
        EXPECT_LE(cut.size(), static_cast<size_t>(DeviceTextBufferSize - 1)) << m.name;
    }
    CTemporaryFolder folderFile;
    // A directory standing where the main file belongs must also give the fallback; it is removed
    // again at the end.
    CreateDirectoryA(folderFile.File(DeviceTextMainFile).c_str(), nullptr);
    EXPECT_EQ(CDeviceTextFiles(folderFile.Path() + "\\").Lookup("VIF", "13"), "Empty");
    RemoveDirectoryA(folderFile.File(DeviceTextMainFile).c_str());
}

// The same CDeviceTextFiles object returns the rewritten text on the next lookup, so no result
// from before the edit is served.
TEST(DeviceTextFiles, AnEditedFileCountsFromTheNextRead)
{
    CDeviceTextFixture fixture;
    const CDeviceTextFiles files(fixture.Folder());
    EXPECT_EQ(files.Lookup("VIF", "13"), "Volume (m m^3)");
    WriteWholeFile(fixture.File(DeviceTextMainFile), "[VIF]\r\n13=Edited volume\r\n");
    EXPECT_EQ(files.Lookup("VIF", "13"), "Edited volume");
}

// A file is planted under a subfolder, with a section named after letters that a bad code could
// produce. Every code below must still give the fallback of a maker without a file.
TEST(DeviceTextFiles, OnlyLettersAToZNameAMakersFile)
{
    CDeviceTextFixture fixture;
    // Letters "\AB" would name Vexmor\AB.ini; "aBB" (bit 15) would name VexmorABB.ini on a
    // file system that ignores case. Neither may be read.
    CreateDirectoryA(fixture.File("Vexmor").c_str(), nullptr);
    WriteWholeFile(fixture.File("Vexmor\\AB.ini"), "[\\AB2002]\r\n10=Planted\r\n");
    // Four manufacturer codes whose letters are not all within A to Z.
    for (WORD code : {WORD(28 * 1024 + 1 * 32 + 2), WORD(0x8442), WORD(0x0442 | 27), WORD(0x0442 & ~31)})
    {
        char header[64];
        // The code is written low byte first into header bytes 5 and 6, in the same place as in
        // the fixed headers above.
        std::snprintf(header, sizeof header, "78 56 34 12 %02X %02X 20 02 1A 00 00 00", code & 0xFF, code >> 8);
        const MBusVifTexts texts = VifTexts(fixture, "04 FF 10 00 00 00 00", header);
        EXPECT_EQ(texts.description, "ManSpec FF10 ") << ManufacturerToLetters(code);
    }
    // Two letters fail, as does a character outside A to Z.
    EXPECT_FALSE(CDeviceTextFiles::IsFileLetters("AB"));
    EXPECT_FALSE(CDeviceTextFiles::IsFileLetters("A@B"));
    EXPECT_TRUE(CDeviceTextFiles::IsFileLetters("ZZZ"));
    // The planted file and its folder are removed so later tests see the fixture unchanged.
    DeleteFileA(fixture.File("Vexmor\\AB.ini").c_str());
    RemoveDirectoryA(fixture.File("Vexmor").c_str());
}
} // namespace
