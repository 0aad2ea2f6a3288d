/*
 * Reads a file byte by byte into lines and numbers them, cutting each at its first NUL and
 * removing a byte-order mark from the first. Each line is then split with CCSVParserEx and its
 * fields go to OnRecord. The first non-zero code from a line stops the read and becomes the
 * result.
 */
#include "mbus/config/CSVReader.h"

#include "foundation/text/WideText.h"
#include "mbus/config/CSVParserEx.h"

#include <memory>
#include <string>

namespace
{
struct CFileCloser
{
    // Lets the unique_ptr in ReadFile close the file on every return path.
    void operator()(FILE* file) const { std::fclose(file); }
};

constexpr char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int Utf8ByteOrderMarkLength = 3;

enum class LineRead
{
    Line,
    EndOfFile,
    TooLong
};

// One line without its LF; EndOfFile only when nothing was read at all.
LineRead ReadOneLine(FILE* file, std::string& line)
{
    line.clear();
    for (;;)
    {
        const int ch = std::getc(file);
        if (ch == EOF)
            return line.empty() ? LineRead::EndOfFile : LineRead::Line;
        if (ch == '\n')
            return LineRead::Line;
        // Checked before appending, so a line of exactly MaxLineLength characters passes and only
        // the character after it gives TooLong.
        if (static_cast<int>(line.size()) >= CCSVReader::MaxLineLength)
            return LineRead::TooLong;
        line += static_cast<char>(ch);
    }
}
} // namespace

int CCSVReader::ReadFile(LPCSTR path)
{
    m_lineNumber = 0;
    if (path == nullptr || *path == '\0')
        return OpenFailedResult;
    // The narrow path is widened for _wfopen.
    std::unique_ptr<FILE, CFileCloser> file(_wfopen(AnsiToWide(path).c_str(), L"r"));
    if (!file)
        return OpenFailedResult;
    return ReadLines(file.get());
}

int CCSVReader::ReadLines(FILE* file)
{
    m_lineNumber = 0;
    std::string line;
    for (;;)
    {
        const LineRead read = ReadOneLine(file, line);
        if (read == LineRead::EndOfFile)
            break;
        // Counted before the TooLong check, so GetLineNumber names the line that was too long.
        ++m_lineNumber;
        if (read == LineRead::TooLong)
            return LineTooLongResult;
        // Fields are C texts: a NUL ends the line's text.
        const size_t nul = line.find('\0');
        if (nul != std::string::npos)
            line.resize(nul);
        if (m_lineNumber == 1 && line.compare(0, Utf8ByteOrderMarkLength, Utf8ByteOrderMark) == 0)
            line.erase(0, Utf8ByteOrderMarkLength);
        const int result = ProcessLine(CString(std::string_view(line)));
        if (result != 0)
            return result;
    }
    // 0 after a clean end of file; non-zero when getc stopped on a read error.
    return std::ferror(file);
}

int CCSVReader::ProcessLine(const CString& line)
{
    CCSVParserEx parser(line);
    CStringArray fields;
    CString field;
    // Only fields closed by a separator or a line end are added; the field the line ran out in is
    // not passed to OnRecord.
    while (parser.GetField(field))
        fields.Add(field);
    return OnRecord(fields);
}

int CCSVReader::OnRecord(CStringArray&)
{
    // The base hook accepts every row.
    return 0;
}
