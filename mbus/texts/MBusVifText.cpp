/*
 * Builds the two texts of a record's value information: a code text of hex keys and a description
 * text from the device-text files. CVifWalk skips the DIF chain, then either describes one plain
 * VIF or walks the extended chain, appending to both texts as it goes. Manufacturer codes are
 * looked up in the manufacturer's own file, in a section that ManufacturerSection derives from the
 * data header.
 */
#include "mbus/texts/MBusVifText.h"

#include "mbus/decoding/MBusAnswerLayout.h"
#include "mbus/decoding/ManufacturerLetters.h"

#include <algorithm>
#include <cstdio>

namespace
{
// A length byte and the text follow this VIF.
constexpr BYTE PlainTextVif = 0x7C;
constexpr BYTE AnyVif = 0x7E;
constexpr BYTE ManufacturerVif = 0x7F;
// 0xFB and 0xFD open extension tables whose next byte is the key; 0xFC depends on its position in
// the chain, see WalkExtended.
constexpr BYTE ExtensionTableFb = 0xFB;
constexpr BYTE ExtensionTableFd = 0xFD;
constexpr BYTE ExtensionFc = 0xFC;
constexpr BYTE ExtensionFe = 0xFE;
constexpr BYTE ManufacturerCode = 0xFF;
// VIFE codes up to this value, once the extension bit is cleared, count as errors and get an
// "|Error: " prefix.
constexpr BYTE LastErrorCode = 0x1F;

// The one meter whose manufacturer codes carry harmonics and status bytes.
constexpr char SpecialMeterSection[] = "ABB2002";
// Codes of the special meter whose following byte is skipped.
constexpr BYTE SpecialCodeSkipNext1 = 0xED;
constexpr BYTE SpecialCodeSkipNext2 = 0xEE;
// Followed by a harmonic-number byte and a status byte.
constexpr BYTE SpecialCodeHarmonic = 0xF8;

std::string Key(BYTE code)
{
    char key[4];
    // The extension bit is cleared, so a byte with and without it share one key; the digits are
    // lowercase.
    std::snprintf(key, sizeof key, "%.2x", code & ~ExtensionBit & 0xFF);
    return key;
}

// Up to count bytes from start, as far as the record holds them.
std::string RecordChars(const MBusRecord& record, int start, int count)
{
    std::string text;
    // Stops at the end of the record, so a length byte larger than the bytes left gives a shorter
    // text and no read past the record.
    for (int i = start; i < start + count && record.Has(i); ++i)
        text += static_cast<char>(record.At(i));
    return text;
}

std::string Reversed(std::string text)
{
    // Plain text is sent last character first; reversing it gives reading order.
    std::reverse(text.begin(), text.end());
    return text;
}

class CVifWalk
{
public:
    CVifWalk(const MBusRecord& record, const MBusRecord& header, const CDeviceTextFiles& files)
        : m_record(record), m_header(header), m_files(files)
    {
    }

    MBusVifTexts Build()
    {
        // Index of the VIF after the DIF chain; a negative result leaves both texts empty.
        const int vif = ExtensionChainLength(m_record, 0, MaxDifChainLength);
        if (vif < 0)
            return m_texts;
        const BYTE lastDif = m_record.At(vif - 1);
        // These two DIFs end the chain with no VIF, so fixed texts are returned.
        if (lastDif == ManufacturerSpecificDif || lastDif == MoreRecordsFollowDif)
        {
            m_texts.code = (lastDif == ManufacturerSpecificDif ? "0F" : "1F") + std::string(" Manufacturer specific");
            m_texts.description = "Manufacturer specific";
            return m_texts;
        }
        if (!m_record.Has(vif))
            return m_texts;
        // With the extension bit clear there is one VIF byte and nothing after it.
        if ((m_record.At(vif) & ExtensionBit) == 0)
            PlainVif(vif);
        else
            WalkExtended(vif);
        return m_texts;
    }

private:
    void PlainVif(int at)
    {
        const BYTE vif = m_record.At(at);
        m_texts.code += "VIF";
        if (vif == PlainTextVif)
        {
            m_texts.code += "7C ";
            // Without the length byte only the code text is set.
            if (m_record.Has(at + 1))
                m_texts.description = Reversed(RecordChars(m_record, at + 2, m_record.At(at + 1)));
        }
        else if (vif == AnyVif || vif == ManufacturerVif)
        {
            // These codes have no lookup text.
            m_texts.code += vif == AnyVif ? "7E " : "7F ";
        }
        else
        {
            // The key is the VIF's own hex, so a VIF of 0x13 gives the code "VIF13 ".
            m_texts.code += Key(vif) + " ";
            m_texts.description = m_files.Lookup(DeviceTextSection::Vif, Key(vif));
        }
    }

    // The position counter steps from the VIF on; a primary VIF is examined twice.
    void WalkExtended(int vif)
    {
        // Each byte with the extension bit announces the next: Vife describes the byte after the
        // current one. The loop ends on the first byte without the bit, whose text its predecessor
        // has already added.
        bool primary = true;
        // Both MaxVifChainLength and the end of the record stop the walk.
        for (int step = 0; step < MaxVifChainLength && m_record.Has(vif + step);)
        {
            const int at = vif + step;
            const BYTE code = m_record.At(at);
            if ((code & ExtensionBit) == 0)
                return;
            int advance = 1;
            if (code == ExtensionTableFb || code == ExtensionTableFd)
            {
                // A table byte ends the primary VIF; advance stays 1, so the key byte itself is
                // examined next.
                primary = false;
                if (!m_record.Has(at + 1))
                    return;
                const std::string key = Key(m_record.At(at + 1));
                const bool fb = code == ExtensionTableFb;
                m_texts.code += (fb ? "FB" : "FD") + key + " ";
                m_texts.description +=
                    m_files.Lookup(fb ? DeviceTextSection::VifeFb : DeviceTextSection::VifeFd, key) + " ";
            }
            else if (code == ExtensionFe)
            {
                m_texts.code += "FE N/A";
            }
            else if (code == ExtensionFc && step == 0)
            {
                // At step 0, 0xFC is followed by a length byte, the text and then a VIFE key.
                // Advancing by length + 2 lands on that key byte: with length 3 the text is at
                // at+2..at+4 and the key at at+5.
                m_texts.code += "FC N/A";
                if (!m_record.Has(at + 1))
                    return;
                const int length = m_record.At(at + 1);
                m_texts.description = Reversed(m_texts.description + RecordChars(m_record, at + 2, length));
                if (!m_record.Has(at + 2 + length))
                    return;
                const std::string key = Key(m_record.At(at + 2 + length));
                m_texts.code += key + " ";
                m_texts.description += " " + m_files.Lookup(DeviceTextSection::Vife, key);
                advance = length + 2;
            }
            else if (code == ExtensionFc)
            {
                if (!m_record.Has(at + 1))
                    return;
                // Past step 0, 0xFC is a table byte, and the byte after it is a key of VIFE_FC.
                const std::string key = Key(m_record.At(at + 1));
                m_texts.code += "FC" + key + " ";
                m_texts.description += m_files.Lookup(DeviceTextSection::VifeFc, key);
            }
            else if (code == ManufacturerCode)
            {
                primary = false;
                // ManufacturerSpecific reports how many bytes its code used.
                advance = ManufacturerSpecific(at);
            }
            else if (primary)
            {
                const std::string key = Key(code);
                m_texts.code += "VIF" + key + " ";
                m_texts.description += m_files.Lookup(DeviceTextSection::Vif, key) + " ";
                primary = false;
                // An advance of 0 examines this byte again as non-primary, so the byte after it is
                // then described as a VIFE.
                advance = 0;
            }
            else
            {
                Vife(at);
            }
            step += advance;
        }
    }

    // A VIFE introduced by the byte at: the byte after it, unless that opens a table
    // of its own.
    void Vife(int at)
    {
        if (!m_record.Has(at + 1))
            return;
        const BYTE next = m_record.At(at + 1);
        // 0xFF and 0xFC are left to their own branch when the walk reaches them.
        if (next == ManufacturerCode || next == ExtensionFc)
            return;
        const std::string key = Key(next);
        m_texts.code += "VIFE" + key + " ";
        if ((next & ~ExtensionBit) <= LastErrorCode)
            m_texts.description += "|Error: ";
        const std::string text = m_files.Lookup(DeviceTextSection::Vife, key);
        // A VIFE missing from the main file is shown as manufacturer specific, with its key.
        m_texts.description += CDeviceTextFiles::IsFound(text) ? text : "ManSpec FF" + key;
    }

    // The code after 0xFF in the manufacturer's file; returns how far the walk moves.
    int ManufacturerSpecific(int at)
    {
        // Without a code byte the walk just moves past the 0xFF.
        if (!m_record.Has(at + 1))
            return 1;
        const BYTE raw = m_record.At(at + 1);
        const std::string key = Key(raw);
        m_texts.code += "FF" + key + " ";
        std::string letters, section;
        // Without a header section, or with letters that name no file, the text is "Empty".
        const std::string text = ManufacturerSection(m_header, letters, section)
                                     ? m_files.LookupManufacturer(letters, section, key)
                                     : DeviceTextMissing;
        int advance = 1;
        if (!CDeviceTextFiles::IsFound(text))
        {
            m_texts.description += "ManSpec FF" + key;
        }
        else if (section != SpecialMeterSection)
        {
            // Only the special meter's section reads extra bytes; other sections use the text as
            // it is.
            m_texts.description += text;
        }
        else if (raw == SpecialCodeSkipNext1 || raw == SpecialCodeSkipNext2)
        {
            m_texts.description += text;
            // The text covers the code, and the byte after it is skipped.
            advance = 2;
        }
        else if (raw == SpecialCodeHarmonic)
        {
            // The 0xF8 code, its harmonic byte and its status byte take three bytes even when the
            // record ends early; the found text itself is not used.
            advance = 3;
            if (m_record.Has(at + 2))
            {
                char number[8];
                // Printed with two digits, so harmonic 5 reads "05"; 0 means total harmonics.
                std::snprintf(number, sizeof number, "%.2d", m_record.At(at + 2) & ~ExtensionBit & 0xFF);
                m_texts.description += (m_record.At(at + 2) & ~ExtensionBit) == 0
                                           ? std::string("Total harmonics")
                                           : "Signifies harmonic number " + std::string(number);
            }
            // A zero status byte adds nothing; any other is looked up in the same file, in the
            // section with the "_status" suffix.
            if (m_record.Has(at + 3) && m_record.At(at + 3) != 0)
            {
                char status[4];
                std::snprintf(status, sizeof status, "%.2x", m_record.At(at + 3));
                m_texts.description += " Status " + m_files.LookupManufacturer(
                                                        letters, section + DeviceTextSection::StatusSuffix, status);
            }
        }
        else
        {
            m_texts.description += text;
        }
        // Each manufacturer code ends in one blank, whether its text was found or not.
        m_texts.description += " ";
        return advance;
    }

    const MBusRecord& m_record;
    const MBusRecord& m_header;
    const CDeviceTextFiles& m_files;
    MBusVifTexts m_texts;
};
} // namespace

bool ManufacturerSection(const MBusRecord& header, std::string& letters, std::string& section)
{
    // The header must hold the medium byte; otherwise there is no section, and the caller uses
    // "Empty".
    if (!header.Has(MBusVariableHeader::Medium))
        return false;
    // The manufacturer code is read low byte first, as the header stores it.
    const WORD code = static_cast<WORD>(header.At(MBusVariableHeader::Manufacturer) |
                                        header.At(MBusVariableHeader::Manufacturer + 1) << 8);
    letters = ManufacturerToLetters(code);
    char numbers[8];
    // The section name is the letters, the version as lowercase hex and the medium as uppercase
    // hex: "XYZ", 0x1c and 0x07 give "XYZ1c07".
    std::snprintf(numbers, sizeof numbers, "%.2x%.2X", header.At(MBusVariableHeader::Version),
                  header.At(MBusVariableHeader::Medium));
    section = letters + numbers;
    return true;
}

MBusVifTexts GetVifText(const MBusRecord& record, const MBusRecord& header, const CDeviceTextFiles& files)
{
    // A new walk runs for each call, so the texts follow the files as they are at that moment.
    return CVifWalk(record, header, files).Build();
}
