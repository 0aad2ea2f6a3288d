// The device-text files: INI files in the device-text folder that name the codes of
// M-Bus answers (VIFs, VIFEs, media, fixed-structure units, manufacturer codes). Every
// lookup reads the file again, so an edited file counts from the next read; a missing
// folder, file, section or key gives "Empty".
#pragma once

#include <string>

inline constexpr char DeviceTextMainFile[] = "Vexmor.ini";
inline constexpr char DeviceTextFilePrefix[] = "Vexmor";
inline constexpr char DeviceTextFileExtension[] = ".ini";
inline constexpr char DeviceTextMissing[] = "Empty";
// Texts are read into a buffer of this size, so at most 79 characters come back.
inline constexpr int DeviceTextBufferSize = 80;

namespace DeviceTextSection
{
inline constexpr char Vif[] = "VIF";
inline constexpr char Vife[] = "VIFE";
inline constexpr char VifeFb[] = "VIFE_FB";
inline constexpr char VifeFc[] = "VIFE_FC";
inline constexpr char VifeFd[] = "VIFE_FD";
inline constexpr char MediaVariable[] = "MEDIA_VARIABLE";
inline constexpr char MediaFixed[] = "MEDIA_FIXED";
inline constexpr char VifFixed[] = "VIF_FIXED";
inline constexpr char StatusSuffix[] = "_status";
} // namespace DeviceTextSection

class CDeviceTextFiles
{
public:
    // folder ends in "\" (the configuration makes sure of it).
    explicit CDeviceTextFiles(std::string folder) : m_folder(std::move(folder)) {}

    // A text of the main file.
    std::string Lookup(const char* section, const std::string& key) const;
    // A text of a manufacturer's file. Only three letters A-Z name a file; any other
    // letters open nothing and give "Empty", so a code can never reach another file.
    std::string LookupManufacturer(const std::string& letters, const std::string& section,
                                   const std::string& key) const;

    static bool IsFound(const std::string& text) { return text != DeviceTextMissing; }
    static bool IsFileLetters(const std::string& letters);

private:
    std::string LookupIn(const std::string& file, const std::string& section, const std::string& key) const;

    std::string m_folder;
};
