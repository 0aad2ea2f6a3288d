/*
 * Maps configuration result codes to fixed texts by a linear search of one table. A code missing
 * from it, such as OpenFailedResult or a read error, gives a text naming the path.
 */
#include "mbus/config/ConfigurationErrors.h"

#include "mbus/config/CSVReader.h"

namespace
{
struct CErrorText
{
    int code;
    const char* text;
};

constexpr CErrorText ErrorTexts[] = {
    {ConfigError::NoFields, "no fields"},
    {ConfigError::UnknownTagType, "unknown tag type"},
    {ConfigError::TooFewChannelFields, "too few channel fields"},
    {ConfigError::TooFewGroupFields, "too few group fields"},
    {ConfigError::TooFewDeviceFields, "too few device fields"},
    {ConfigError::TooFewTagFields, "too few tag fields"},
    {ConfigError::DuplicateChannelName, "duplicate channel name"},
    {ConfigError::DuplicateGroupName, "duplicate group name"},
    {ConfigError::DuplicateDeviceName, "duplicate device name"},
    {ConfigError::DuplicateTagName, "duplicate tag name"},
    {ConfigError::BadStructure, "bad structure"},
    {ConfigError::TooFewAreaFields, "too few area fields"},
    {ConfigError::LineTooLong, "line too long"},
};
// The reader's line-too-long result is passed on unchanged as a configuration error, so the two
// codes must stay equal for the table to find its text.
static_assert(ConfigError::LineTooLong == CCSVReader::LineTooLongResult);
} // namespace

CString GetConfigurationErrorText(int code, const CString& path)
{
    for (const CErrorText& entry : ErrorTexts)
    {
        if (entry.code == code)
            return entry.text;
    }
    // For code -1 and path mbus.csv this gives "file mbus.csv not found".
    return "file " + path + " not found";
}
