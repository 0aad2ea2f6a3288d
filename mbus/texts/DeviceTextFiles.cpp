/*
 * Looks up texts in INI files with the Windows profile reader, joining the configured folder to a
 * file name. Manufacturer lookups first check the letters, so only a three-letter A-Z name ever
 * becomes part of a path.
 */
#include "mbus/texts/DeviceTextFiles.h"

#include <windows.h>

namespace
{
constexpr size_t ManufacturerLetterCount = 3;
}

std::string CDeviceTextFiles::Lookup(const char* section, const std::string& key) const
{
    return LookupIn(DeviceTextMainFile, section, key);
}

std::string CDeviceTextFiles::LookupManufacturer(const std::string& letters, const std::string& section,
                                                 const std::string& key) const
{
    // Letters that fail the check never reach the path, so no other file or folder can be named
    // through them.
    if (!IsFileLetters(letters))
        return DeviceTextMissing;
    return LookupIn(DeviceTextFilePrefix + letters + DeviceTextFileExtension, section, key);
}

bool CDeviceTextFiles::IsFileLetters(const std::string& letters)
{
    // The length is checked first, so "AB" or "ABCD" fail before any letter is looked at;
    // lowercase letters fail too.
    if (letters.size() != ManufacturerLetterCount)
        return false;
    for (char letter : letters)
        if (letter < 'A' || letter > 'Z')
            return false;
    return true;
}

std::string CDeviceTextFiles::LookupIn(const std::string& file, const std::string& section,
                                       const std::string& key) const
{
    // The profile reader copies the default "Empty" when the file, section or key is missing, and
    // cuts longer texts to fit this buffer.
    char text[DeviceTextBufferSize] = {};
    const std::string path = m_folder + file;
    // A folder of the file's name is no file: the profile reader is not asked.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return DeviceTextMissing;
    GetPrivateProfileStringA(section.c_str(), key.c_str(), DeviceTextMissing, text, DeviceTextBufferSize,
                             path.c_str());
    return text;
}
