/*
 * Tests the CSV reader through a subclass that records every row handed to OnRecord. Single lines
 * go through ProcessLine against a table of dialect cases. Whole files go through ReadFile from a
 * temporary folder, covering long lines, the line-length cap, CR LF, a byte order mark, an
 * embedded NUL, a missing file and a stop code returned from OnRecord.
 */
#include "mbus/config/CSVReader.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Rows = std::vector<std::vector<std::string>>;

// Records every row; a row whose first field is "stop" answers -42.
class CRecordingReader : public CCSVReader
{
public:
    // Copies each field into a std::string row. A nonzero return stops ReadFile, which then
    // returns that value, as the stop-code test shows.
    int OnRecord(CStringArray& fields) override
    {
        std::vector<std::string> row;
        for (INT_PTR i = 0; i < fields.GetSize(); ++i)
            row.emplace_back(fields[i].View());
        rows.push_back(row);
        return !row.empty() && row[0] == "stop" ? StopCode : 0;
    }

    static constexpr int StopCode = -42;
    Rows rows;
};

struct CDialectCase
{
    const char* name;
    std::string line;
    std::vector<std::string> fields;
};

// Each case reads one line. As the cases show, a field ends only at a separator or a CR, so text
// after the last comma is dropped, and leading blanks are stripped while trailing ones stay (" y "
// gives "y ").
const CDialectCase DialectCases[] = {
    {"empty field kept", "[TAG],ch1,,dev1,t1,,", {"[TAG]", "ch1", "", "dev1", "t1", ""}},
    {"blanks, quotes and doubled quotes", "x, y ,\"a,b\",\"q\"\"q\",", {"x", "y ", "a,b", "q\"q"}},
    {"text after the closing quote appended", "\"ab\"cd,ef", {"abcd"}},
    {"empty line", "", {}},
    {"last field without separator dropped", "a,b,c", {"a", "b"}},
    // The CR ends the record and the (empty) field before it.
    {"CR ends the record", "a,b,\rc,d,", {"a", "b", ""}},
    {"CR LF inside the line ends the record once", "a,\r\nb,", {"a", ""}},
    {"CR ends an unquoted field", "a,b\rc,", {"a", "b"}},
    {"unclosed quote gives nothing", "\"abc,def,", {}},
    {"tab before the text is data", "\tt,x,", {"\tt", "x"}},
    {"CR inside quotes is data", "\"a\rb\",c,", {"a\rb", "c"}},
    {"quote inside an unquoted field is data", "a\"b,", {"a\"b"}},
    {"blank-only field is empty", "   ,x,", {"", "x"}},
};

class CSVDialect : public testing::TestWithParam<CDialectCase>
{
};

TEST_P(CSVDialect, SplitsLikeTheConfigurationFiles)
{
    CRecordingReader reader;
    EXPECT_EQ(reader.ProcessLine(CString(std::string_view(GetParam().line))), 0);
    ASSERT_EQ(reader.rows.size(), 1u);
    EXPECT_EQ(reader.rows[0], GetParam().fields);
}

// gtest names allow only letters, digits and underscores, so every other character of the case
// name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Cases, CSVDialect, testing::ValuesIn(DialectCases),
                         [](const testing::TestParamInfo<CDialectCase>& info) {
                             std::string name;
                             for (char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

class CSVFile : public testing::Test
{
protected:
    // Writes the bytes to config.csv, replacing what an earlier call wrote, and returns ReadFile's
    // result.
    int Read(const std::string& bytes)
    {
        const std::string path = folder.File("config.csv");
        WriteWholeFile(path, bytes);
        return reader.ReadFile(path.c_str());
    }

    CTemporaryFolder folder;
    CRecordingReader reader;
};

TEST_F(CSVFile, LongLinesAreOneRowEach)
{
    // Lines of 1024 and 2000 characters: one row each, never split, no empty row after.
    const std::string line1024 = std::string(1023, 'a') + ",";
    const std::string line2000 = std::string(1999, 'b') + ",";
    EXPECT_EQ(Read(line1024 + "\n" + line2000 + "\nz,\n"), 0);
    ASSERT_EQ(reader.rows.size(), 3u);
    EXPECT_EQ(reader.rows[0], std::vector<std::string>{std::string(1023, 'a')});
    EXPECT_EQ(reader.rows[1], std::vector<std::string>{std::string(1999, 'b')});
    EXPECT_EQ(reader.rows[2], std::vector<std::string>{"z"});
    EXPECT_EQ(reader.GetLineNumber(), 3);
}

TEST_F(CSVFile, LineCapStopsTheRead)
{
    // atCap is MaxLineLength characters in all, counting the comma, and still reads. One more 'a'
    // makes ReadFile return LineTooLongResult.
    const std::string atCap = std::string(CCSVReader::MaxLineLength - 1, 'a') + ",";
    EXPECT_EQ(Read("x,\n" + atCap + "\n"), 0);
    EXPECT_EQ(reader.rows.size(), 2u);

    reader.rows.clear();
    EXPECT_EQ(Read("x,\n" + atCap + "a\ny,\n"), CCSVReader::LineTooLongResult);
    EXPECT_EQ(reader.rows.size(), 1u);
    EXPECT_EQ(reader.GetLineNumber(), 2);
}

TEST_F(CSVFile, CrLfLinesByteOrderMarkAndStopCode)
{
    EXPECT_EQ(Read("\xEF\xBB\xBF[ROOT],a,\r\nb,c,\r\nstop,\r\nnever,\r\n"), CRecordingReader::StopCode);
    EXPECT_EQ(reader.rows, (Rows{{"[ROOT]", "a"}, {"b", "c"}, {"stop"}}));
    EXPECT_EQ(reader.GetLineNumber(), 3);
}

TEST_F(CSVFile, LastLineWithoutLineEndAndEmptyLines)
{
    EXPECT_EQ(Read(std::string("a,\n\nb,c\0d,e,\nf,", 15)), 0);
    EXPECT_EQ(reader.rows, (Rows{{"a"}, {}, {"b"}, {"f"}}));
}

TEST_F(CSVFile, MissingFileAndEmptyPathGiveMinusOne)
{
    EXPECT_EQ(reader.ReadFile(folder.File("missing.csv").c_str()), CCSVReader::OpenFailedResult);
    // An empty path and a null path both give OpenFailedResult, and OnRecord is never called.
    EXPECT_EQ(reader.ReadFile(""), CCSVReader::OpenFailedResult);
    EXPECT_EQ(reader.ReadFile(nullptr), CCSVReader::OpenFailedResult);
    EXPECT_TRUE(reader.rows.empty());
}
} // namespace
