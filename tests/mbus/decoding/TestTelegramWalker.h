// A small record walk over stored answer telegrams for the decoding tests, indexed as
// the master indexes them: entry 0 the 12-byte header after the CI field, entries 1 and
// up the data records (DIF to the last data-field byte). Fixed-structure answers give
// one entry, the whole frame.
#pragma once

#include "tests/mbus/MBusTestSupport.h"

#include <windows.h>

#include <string>
#include <vector>

struct WalkedTelegram
{
    BYTE ci = 0;
    std::vector<BYTE> frame;
    std::vector<std::vector<BYTE>> entries;
};

// Long frames in the byte stream, each walked; bytes that start no frame are skipped.
std::vector<WalkedTelegram> WalkTelegrams(const std::vector<BYTE>& stream);

// The project's source folder ($MBUS_SOURCE_DIR) as a Windows path.
std::string SourceFolder();
// The corpus folder: $MBUS_SOURCE_DIR/tests/data/mbus-frames, as a Windows path.
std::string CorpusFolder();
// The bytes of a hex text file ("68 13 13 68 ..."); false when it is not hex byte pairs.
bool ReadHexFile(const std::string& path, std::vector<BYTE>& bytes);
// The sorted names of the files in a folder with the extension (".hex").
std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& extension);
// The text of <name>...</name> within [from, to) of the XML ("&amp;" read as "&"), or "".
std::string XmlElement(const std::string& xml, const std::string& name, size_t from, size_t to);
