// The header fields and record attributes of every real telegram of the shared corpus
// (good/), read by tags through the device's record extraction over the master's walk,
// against what an independent decoder wrote into its .xml. The medium and unit
// texts come from a Vexmor.ini written from the reference's own texts, key by key, so
// that the code each record is looked up by is what is checked.
//
// Differences, each left as the server has them:
// - Function 19 reads the version as a number; the reference writes it in decimal too,
//   while the text form ("%.2x") is hex.
// - Function 22 and 23 texts are lower-case hex; the reference writes upper case.
// - Units: only plain VIFs (no VIFE, no plain-text, 7E or 7F) are compared; the
//   reference spells extended VIFs in its own words.
// - The identification text keeps its leading zeros ("00032629"); the reference trims
//   them. An identification with a byte that is no BCD ("E5") shows that byte as "0"
//   and gives no number; the reference spells the nibbles ("50002E5").
// - Manufacturer code 0 gives the empty text; the reference writes "@@@".
// - A record without DIFE has sub-unit 0 and tariff 0; the reference leaves both out.
//   Manufacturer-specific records (DIF 0x0F, 0x1F) have no storage number there.
#include "DeviceTextFixture.h"

#include "mbus/config/DeviceTextFolder.h"
#include "tests/mbus/nodes/DeviceAnswerFixture.h"

#include "mbus/decoding/MBusBcdReader.h"
#include "tests/mbus/decoding/DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{
constexpr BYTE VariableStructure = 0x72;
constexpr BYTE FixedStructure = 0x73;

struct Reference
{
    std::string xml;
    std::string Slave(const char* name) const { return XmlElement(xml, name, 0, xml.find("</SlaveInformation>")); }
    // The element of the record with the id, or "".
    std::string Record(int id, const char* name) const
    {
        const size_t at = xml.find("<DataRecord id=\"" + std::to_string(id) + "\">");
        if (at == std::string::npos)
            return "";
        return XmlElement(xml, name, at, xml.find("</DataRecord>", at));
    }
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Hex2(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%.2x", value);
    return text;
}

struct CorpusTelegram
{
    std::string name;
    WalkedTelegram telegram;
    Reference reference;
};

std::vector<CorpusTelegram> GoodTelegrams()
{
    const std::string folder = CorpusFolder() + "\\good";
    std::vector<CorpusTelegram> telegrams;
    for (const std::string& name : FilesWithExtension(folder, ".hex"))
    {
        std::vector<BYTE> stream;
        EXPECT_TRUE(ReadHexFile(folder + "\\" + name, stream)) << name;
        const std::vector<WalkedTelegram> walked = WalkTelegrams(stream);
        EXPECT_EQ(walked.size(), 1u) << name;
        const std::string stem = name.substr(0, name.size() - 4);
        if (!walked.empty())
            telegrams.push_back({stem, walked[0], {ReadWholeFile(folder + "\\" + stem + ".xml")}});
    }
    return telegrams;
}

// Tag reads of one stored answer, with the device texts of the folder.
class CorpusReader
{
public:
    explicit CorpusReader(const std::string& folder) : m_previousFolder(GetDeviceTextFolder())
    {
        SetDeviceTextFolder(folder.c_str());
    }
    ~CorpusReader() { SetDeviceTextFolder(m_previousFolder); }

    void Load(const WalkedTelegram& telegram) { m_device.IndexAnswers({telegram}, 0x00); }
    DecodeOutcome Read(int function, VARTYPE type, int recordNumber = 1)
    {
        return m_device.Extract(recordNumber, function, type);
    }

private:
    CString m_previousFolder;
    CDeviceAnswerFixture m_device;
};

// A plain VIF of a data record: its key, or -1.
int PlainVif(const std::vector<BYTE>& record)
{
    const MBusRecord bytes = RecordOf(record);
    MBusRecordLayout layout(bytes);
    const BYTE dif = bytes.Has(0) ? bytes.At(0) : 0;
    if (!layout.HasVif() || dif == ManufacturerSpecificDif || dif == MoreRecordsFollowDif)
        return -1;
    const BYTE vif = layout.Vif();
    if ((vif & ExtensionBit) != 0 || vif == 0x7C || vif == 0x7E || vif == 0x7F)
        return -1;
    return vif;
}

// Writes key = text into the section, failing on a key that two telegrams name apart.
void Learn(std::map<std::string, std::string>& known, const std::string& key, const std::string& text,
           const std::string& where)
{
    const auto [entry, added] = known.emplace(key, text);
    EXPECT_TRUE(added || entry->second == text) << where << ": key " << key << " is " << entry->second << " and " << text;
}

void WriteSection(const std::string& file, const char* section, const std::map<std::string, std::string>& entries)
{
    for (const auto& [key, text] : entries)
        WritePrivateProfileStringA(section, key.c_str(), text.c_str(), file.c_str());
}

TEST(CorpusAttributes, HeaderFieldsAndRecordAttributesMatchTheReference)
{
    const std::vector<CorpusTelegram> corpus = GoodTelegrams();
    CTemporaryFolder folder;
    const std::string ini = folder.File(DeviceTextMainFile);
    std::map<std::string, std::string> media, fixedMedia, units, fixedUnits;
    // First the texts the reference gives each code.
    for (const CorpusTelegram& t : corpus)
    {
        const auto& entries = t.telegram.entries;
        if (t.telegram.ci == VariableStructure)
        {
            char key[4];
            std::snprintf(key, sizeof key, "%.2X", entries[0][7]);
            Learn(media, key, t.reference.Slave("Medium"), t.name);
            for (size_t n = 1; n < entries.size(); ++n)
                if (PlainVif(entries[n]) >= 0)
                    Learn(units, Hex2(PlainVif(entries[n])), t.reference.Record(static_cast<int>(n) - 1, "Unit"),
                          t.name + " record " + std::to_string(n));
        }
        else
        {
            const std::vector<BYTE>& frame = entries[0];
            char key[4];
            std::snprintf(key, sizeof key, "%.2X", (frame[13] >> 6) | (frame[14] >> 6) << 2);
            Learn(fixedMedia, key, t.reference.Slave("Medium"), t.name);
            Learn(fixedUnits, Hex2(frame[13] & 0x3F), t.reference.Record(0, "Unit"), t.name);
            Learn(fixedUnits, Hex2(frame[14] & 0x3F), t.reference.Record(1, "Unit"), t.name);
        }
    }
    WriteSection(ini, "MEDIA_VARIABLE", media);
    WriteSection(ini, "MEDIA_FIXED", fixedMedia);
    WriteSection(ini, "VIF", units);
    WriteSection(ini, "VIF_FIXED", fixedUnits);

    CorpusReader reader(folder.Path() + "\\");
    int records = 0, plainUnits = 0, fixedTelegrams = 0;
    for (const CorpusTelegram& t : corpus)
    {
        const auto& entries = t.telegram.entries;
        const Reference& ref = t.reference;
        reader.Load(t.telegram);
        const bool fixed = t.telegram.ci == FixedStructure;
        ASSERT_TRUE(fixed || t.telegram.ci == VariableStructure) << t.name;
        const std::string id = ref.Slave("Id");
        if (id.find_first_not_of("0123456789") == std::string::npos)
        {
            EXPECT_EQ(TrimLeadingZeros(reader.Read(17, VT_BSTR).value), id) << t.name;
            EXPECT_EQ(reader.Read(17, VT_I4).value, std::to_string(std::stol(id))) << t.name;
        }
        else
        {
            EXPECT_EQ(reader.Read(17, VT_I4).quality, 0) << t.name;
        }
        EXPECT_EQ(reader.Read(20, VT_BSTR).value, ref.Slave("Medium")) << t.name;
        EXPECT_EQ(reader.Read(22, VT_BSTR).value, Lower(ref.Slave("Status"))) << t.name;
        if (fixed)
        {
            ++fixedTelegrams;
            for (int counter = 1; counter <= 2; ++counter)
                EXPECT_EQ(reader.Read(2, VT_BSTR, counter).value,
                          ref.Record(counter - 1, "Unit"))
                    << t.name;
            continue;
        }
        const std::string maker = ref.Slave("Manufacturer");
        EXPECT_EQ(reader.Read(18, VT_BSTR).value, maker == "@@@" ? "" : maker) << t.name;
        EXPECT_EQ(reader.Read(19, VT_I2).value, ref.Slave("Version")) << t.name;
        EXPECT_EQ(reader.Read(23, VT_BSTR).value, Lower(ref.Slave("Signature"))) << t.name;
        for (size_t n = 1; n < entries.size(); ++n)
        {
            const int id = static_cast<int>(n) - 1;
            const std::string where = t.name + " record " + std::to_string(n);
            const std::vector<BYTE>& record = entries[n];
            const auto orZero = [](const std::string& text) { return text.empty() ? std::string("0") : text; };
            EXPECT_EQ(reader.Read(3, VT_I2, static_cast<int>(n)).value, orZero(ref.Record(id, "Device"))) << where;
            EXPECT_EQ(reader.Read(4, VT_I4, static_cast<int>(n)).value, orZero(ref.Record(id, "Tariff"))) << where;
            const std::string storage = ref.Record(id, "StorageNumber");
            if (!storage.empty())
            {
                EXPECT_EQ(reader.Read(5, VT_I4, static_cast<int>(n)).value, storage) << where;
            }
            if (PlainVif(record) >= 0)
            {
                EXPECT_EQ(reader.Read(2, VT_BSTR, static_cast<int>(n)).value, ref.Record(id, "Unit")) << where;
                ++plainUnits;
            }
            ++records;
        }
    }
    EXPECT_GT(records, 500);
    EXPECT_GT(plainUnits, 300);
    EXPECT_EQ(fixedTelegrams, 2);
}

TEST(CorpusAttributes, FixedStructureSummaryAndDescriptionByteExact)
{
    CDeviceTextFixture fixture;
    const std::string ini = fixture.File(DeviceTextMainFile);
    WritePrivateProfileStringA("MEDIA_FIXED", "07", "Water", ini.c_str());
    WritePrivateProfileStringA("MEDIA_FIXED", "04", "Heat", ini.c_str());
    WritePrivateProfileStringA("VIF_FIXED", "29", "l", ini.c_str());
    WritePrivateProfileStringA("VIF_FIXED", "3e", "reserved but historic", ini.c_str());
    WritePrivateProfileStringA("VIF_FIXED", "05", "kWh", ini.c_str());
    CorpusReader reader(fixture.Folder());
    const struct
    {
        const char* name;
        const char* summary;
        const char* line1;
        const char* line2;
    } cases[] = {
        {"manual_frame2", "12345678 N/A N/A Water 0a 00 N/A ",
         "DR1    N/A     N/A           N/A  Bcd      N/A                    1 l",
         "DR2    N/A     N/A           N/A  Bcd      N/A                  135 reserved but historic"},
        {"sen_pollusonic_2", "90919293 N/A N/A Heat 10 00 N/A ",
         "DR1    N/A     N/A           N/A  Bcd      N/A                 6531 kWh",
         "DR2    N/A     N/A           N/A  Bcd      N/A                   69 l"},
    };
    for (const auto& c : cases)
    {
        std::vector<BYTE> stream;
        ASSERT_TRUE(ReadHexFile(CorpusFolder() + "\\good\\" + c.name + ".hex", stream));
        reader.Load(WalkTelegrams(stream).at(0));
        EXPECT_EQ(reader.Read(16, VT_BSTR).value, c.summary);
        EXPECT_EQ(reader.Read(8, VT_BSTR, 1).value, c.line1);
        EXPECT_EQ(reader.Read(8, VT_BSTR, 2).value, c.line2);
    }
}
} // namespace
