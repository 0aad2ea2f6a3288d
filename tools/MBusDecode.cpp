// MBusDecode.exe <telegram file> [flags=N] [bit=N] [gain=X] [offset=X] [decimals=N]:
// what a meter's answer reads as. The file holds the answer as hexadecimal byte pairs
// (several frames back to back for a multi-telegram answer). Prints the record index as
// the master builds it and, for every record, the value (Function 1) of every canonical
// type the record serves, with its quality, under the given tag settings (configuration
// columns 25, 24, 27, 26 and 35). Exit code 0; 1 for a file that cannot be read or holds
// no telegram; 2 for bad arguments.
#include "mbus/comm/MBusLocks.h"
#include "mbus/config/RowFields.h"
#include "mbus/decoding/MBusFunctionNumbers.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "platform/ComVariant.h"
#include "tools/mbusdecode/TelegramReplay.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
struct ServedType
{
    VARTYPE type;
    const char* name;
};

constexpr ServedType ServedTypes[] = {{VT_I2, "VT_I2"},   {VT_I4, "VT_I4"},     {VT_R4, "VT_R4"},
                                      {VT_R8, "VT_R8"},   {VT_BSTR, "VT_BSTR"}, {VT_BOOL, "VT_BOOL"},
                                      {VT_I1, "VT_I1"},   {VT_UI1, "VT_UI1"},   {VT_UI2, "VT_UI2"},
                                      {VT_UI4, "VT_UI4"}, {VT_I8, "VT_I8"},     {VT_UI8, "VT_UI8"}};
constexpr WORD ConfigurationMismatch = 0x04;
constexpr int ExitBadInput = 1;
constexpr int ExitUsage = 2;

int Usage()
{
    std::fprintf(stderr, "usage: MBusDecode.exe <telegram file> [flags=N] [bit=N] [gain=X] [offset=X] "
                         "[decimals=N]\n");
    return ExitUsage;
}

// key=value into the tag; false for an unknown key.
bool ApplySetting(CMBusTagLeaf& tag, const std::string& argument)
{
    const size_t equals = argument.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string key = argument.substr(0, equals);
    const CString value(argument.substr(equals + 1).c_str());
    if (key == "flags")
        tag.flags = ParseDecimalInt(value);
    else if (key == "bit")
        tag.bitNumber = ParseDecimalInt(value);
    else if (key == "gain")
        tag.gain = ParseDecimalFloat(value);
    else if (key == "offset")
        tag.offset = ParseDecimalFloat(value);
    else if (key == "decimals")
        tag.decimals = ParseDecimalInt(value);
    else
        return false;
    return true;
}

std::string ValueText(const VARIANT& value)
{
    if (V_VT(&value) == VT_EMPTY)
        return "(empty)";
    CComVariant text;
    if (FAILED(VariantChangeTypeEx(&text, const_cast<VARIANT*>(&value), LOCALE_INVARIANT, 0, VT_BSTR)))
        return "(no text)";
    return std::string(CString(V_BSTR(&text)).View());
}

void PrintRecord(CTelegramReplay& replay, CMBusTagLeaf& tag, size_t number)
{
    const CMBusRecordIndexEntry& entry = replay.device.recordIndex[number];
    std::printf("record %zu: telegram %u offset %u length %u:", number, entry.telegram, entry.offset, entry.length);
    const CMBusTelegram& telegram = replay.device.telegrams[entry.telegram];
    for (int i = entry.offset; i < entry.offset + entry.length && i < CMBusTelegram::FrameSize; ++i)
        std::printf(" %02X", telegram.frame[i]);
    std::printf("\n");
    if (number == 0 && replay.device.structureFlag != 0)
        return; // the header has no value of its own
    for (const ServedType& served : ServedTypes)
    {
        tag.recordNumber = static_cast<int>(number);
        tag.canonicalType = served.type;
        CComVariant value;
        WORD quality = 0;
        replay.Read(tag, value, quality);
        if (quality != ConfigurationMismatch)
            std::printf("  %-8s quality %02X  %s\n", served.name, quality, ValueText(value).c_str());
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    InitializeMBusLocks();
    CMBusTagLeaf tag;
    tag.function = MBusFunction::Value;
    for (int i = 2; i < argc; ++i)
        if (!ApplySetting(tag, argv[i]))
        {
            std::fprintf(stderr, "MBusDecode: unknown setting %s\n", argv[i]);
            return Usage();
        }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file)
    {
        std::fprintf(stderr, "MBusDecode: cannot read %s\n", argv[1]);
        return ExitBadInput;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<BYTE> stream;
    if (!CTelegramReplay::ParseHexText(text, stream))
    {
        std::fprintf(stderr, "MBusDecode: %s is not hexadecimal byte pairs\n", argv[1]);
        return ExitBadInput;
    }
    const std::vector<std::vector<BYTE>> frames = CTelegramReplay::SplitFrames(stream);
    CTelegramReplay replay;
    if (frames.empty() || replay.Load(frames) == 0)
    {
        std::fprintf(stderr, "MBusDecode: %s holds no long frame with a good checksum\n", argv[1]);
        return ExitBadInput;
    }
    std::printf("%zu telegram(s), %s structure, %zu record(s) (record 0: %s)\n", replay.device.telegrams.size(),
                replay.device.structureFlag != 0 ? "variable" : "fixed", replay.device.recordIndex.size(),
                replay.device.structureFlag != 0 ? "the header" : "the frame");
    for (size_t number = 0; number < replay.device.recordIndex.size(); ++number)
        PrintRecord(replay, tag, number);
    return 0;
}
