/*
 * Splits a stored byte stream into long M-Bus frames, and each frame into the pieces the decoding
 * tests index. Those pieces are the 12-byte header followed by one entry per data record, or the
 * whole frame when the CI field is not 0x72. WalkTelegrams finds each frame. WalkRecords steps
 * through its records, using SkipChain for DIFE and VIFE chains and FixedDataSize or LvarDataSize
 * for the data field. It stops at the first record that runs past the checksum. The remaining
 * functions are corpus helpers: folder lookup through MBUS_SOURCE_DIR, hex-file reading, sorted
 * directory listings and a plain XML element reader.
 */
#include "TestTelegramWalker.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// HeaderStart is the index right after 68 L L 68 C A CI. MaxChain bounds a chain to its DIF or VIF
// plus up to ten extension bytes.
constexpr BYTE LongFrameStart = 0x68;
constexpr BYTE VariableStructure = 0x72;
constexpr int HeaderStart = 7;
constexpr int HeaderSize = 12;
constexpr int MaxChain = 11;

// Size of the data field of a DIF data-field code; LVAR records are sized separately.
int FixedDataSize(int code)
{
    // Callers mask the code to 0..15. Codes 0x0D and 0x0F are handled before this is reached, so
    // their zeros go unused.
    static const int sizes[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, 0, 6, 0};
    return sizes[code];
}

// EN 13757-3 LVAR: text, positive and negative BCD, binary, large binary.
int LvarDataSize(BYTE lvar)
{
    // Example: 0xC3 gives 3 bytes and 0xF1 gives 4 * 5 = 20. Values 0xFB and above give 0, so such
    // a record ends right after its LVAR byte.
    if (lvar <= 0xBF)
        return lvar;
    if (lvar <= 0xCF)
        return lvar - 0xC0;
    if (lvar <= 0xDF)
        return lvar - 0xD0;
    if (lvar <= 0xEF)
        return lvar - 0xE0;
    if (lvar <= 0xFA)
        return 4 * (lvar - 0xEC);
    return 0;
}

// Index past an extension chain starting at pos, or -1 when it runs past end.
int SkipChain(const std::vector<BYTE>& b, int pos, int end)
{
    // Example: for "84 80 80" at the end of the frame, every byte has bit 7 set and the walk
    // reaches end, giving -1. A chain of 11 bytes that all have bit 7 set ends at pos + 11 without
    // looking further.
    for (int n = 0; n < MaxChain; ++n, ++pos) {
        if (pos >= end)
            return -1;
        if ((b[pos] & 0x80) == 0)
            return pos + 1;
    }
    return pos;
}

// Records run from right after the 12-byte header up to end, the checksum index. A record that
// cannot be read in full ends the walk without an entry, so any records after it are dropped as
// well.
void WalkRecords(WalkedTelegram& telegram, int end)
{
    const std::vector<BYTE>& b = telegram.frame;
    int pos = HeaderStart + HeaderSize;
    while (pos < end) {
        BYTE dif = b[pos];
        if (dif == 0x2F) {   // idle filler
            ++pos;
            continue;
        }
        int next;
        // Any DIF with low nibble 0x0F, such as 0x0F or 0x1F, takes every byte left as one entry.
        if ((dif & 0x0F) == 0x0F) {
            next = end;   // manufacturer-specific data up to the end
        } else {
            // Starting at the DIF, the chain skip passes the DIF and its DIFEs and lands on the
            // VIF.
            int vif = SkipChain(b, pos, end);
            if (vif < 0 || vif >= end)
                return;
            int data;
            if ((b[vif] & 0x7F) == 0x7C) {
                // Plain-text VIF: the unit text at once, then the VIFEs.
                data = vif + 2 + b[vif + 1 < end ? vif + 1 : vif];
                if (vif + 1 >= end || data > end)
                    return;
                // When the VIF has bit 7 set, its VIFEs follow the unit text rather than the VIF
                // itself.
                if ((b[vif] & 0x80) && (data = SkipChain(b, data, end)) < 0)
                    return;
            } else {
                data = SkipChain(b, vif, end);
                if (data < 0)
                    return;
            }
            if ((dif & 0x0F) == 0x0D) {
                if (data >= end)
                    return;
                // data points at the LVAR byte, and the record ends after that byte and the data
                // it sizes.
                next = data + 1 + LvarDataSize(b[data]);
            } else {
                next = data + FixedDataSize(dif & 0x0F);
            }
            if (next > end)
                return;
        }
        // Each entry copies the record from its DIF to its last data byte.
        telegram.entries.emplace_back(b.begin() + pos, b.begin() + next);
        pos = next;
    }
}

}

// A frame start is 68 L L 68 with both lengths equal, and the frame spans L + 6 bytes. A frame
// that runs past the stream ends the search, so no later frames are looked for.
std::vector<WalkedTelegram> WalkTelegrams(const std::vector<BYTE>& stream)
{
    std::vector<WalkedTelegram> telegrams;
    size_t pos = 0;
    while (pos + 6 <= stream.size()) {
        if (stream[pos] != LongFrameStart || stream[pos + 3] != LongFrameStart || stream[pos + 1] != stream[pos + 2]) {
            ++pos;
            continue;
        }
        size_t length = stream[pos + 1] + 6u;
        if (pos + length > stream.size())
            break;
        WalkedTelegram telegram;
        telegram.frame.assign(stream.begin() + pos, stream.begin() + pos + length);
        telegram.ci = telegram.frame[6];
        // end is the checksum index, 4 + L, so records stop before the checksum. Example: L = 0x13
        // = 19 gives a 25-byte frame and end 23.
        int end = 4 + stream[pos + 1];
        // A frame too short to hold the header keeps the whole frame as its single entry, even
        // when its CI is 0x72.
        if (telegram.ci == VariableStructure && end >= HeaderStart + HeaderSize) {
            telegram.entries.emplace_back(telegram.frame.begin() + HeaderStart,
                                          telegram.frame.begin() + HeaderStart + HeaderSize);
            WalkRecords(telegram, end);
        } else {
            telegram.entries.push_back(telegram.frame);
        }
        telegrams.push_back(std::move(telegram));
        pos += length;
    }
    return telegrams;
}

namespace
{
// Under Wine a Unix path is a path on the drive that maps "/".
std::filesystem::path WindowsPath(const std::string& path)
{
    return std::filesystem::path(!path.empty() && path[0] == '/' ? "Z:" + path : path);
}
}

// When MBUS_SOURCE_DIR is unset, the current folder is used.
std::string SourceFolder()
{
    const char* source = std::getenv("MBUS_SOURCE_DIR");
    return WindowsPath(source ? source : ".").string();
}

std::string CorpusFolder()
{
    return (std::filesystem::path(SourceFolder()) / "tests" / "data" / "mbus-frames").string();
}

// Each whitespace-separated token must be exactly two hex digits. A bad token returns false,
// leaving the bytes read so far in bytes, and an empty file also gives false.
bool ReadHexFile(const std::string& path, std::vector<BYTE>& bytes)
{
    std::istringstream tokens(ReadWholeFile(path));
    std::string token;
    bytes.clear();
    while (tokens >> token) {
        if (token.size() != 2 || !std::isxdigit(static_cast<unsigned char>(token[0])) ||
            !std::isxdigit(static_cast<unsigned char>(token[1])))
            return false;
        bytes.push_back(static_cast<BYTE>(std::stoul(token, nullptr, 16)));
    }
    return !bytes.empty();
}

// The error_code overload makes a missing folder give an empty list instead of throwing. Sorting
// fixes the order in which files are handed out.
std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& extension)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == extension)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The text of <name>...</name> within [from, to) of the XML, or "".
std::string XmlElement(const std::string& xml, const std::string& name, size_t from, size_t to)
{
    // A start tag found past to counts as missing.
    size_t at = xml.find("<" + name + ">", from);
    if (at == std::string::npos || at > to)
        return "";
    // Skips the '<', the name and the '>' to reach the first text character.
    at += name.size() + 2;
    std::string text = xml.substr(at, xml.find("</" + name + ">", at) - at);
    // Each "&amp;" is cut to "&" and the search resumes after it, so "&amp;amp;" becomes "&amp;".
    for (size_t amp = text.find("&amp;"); amp != std::string::npos; amp = text.find("&amp;", amp + 1))
        text.erase(amp + 1, 4);
    return text;
}
