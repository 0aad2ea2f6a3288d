// Sets numeric fields of a configuration file to the ends of their range, as people
// and broken tools write them: -1, 0, INT_MIN, INT_MAX and a number too large for 32
// bits. Variant n sweeps one column over every row that has it (the times first,
// each with every extreme value); variants past the first sweep add a few more
// fields at random. Deterministic for a seed. Link type, host and port stay, so the
// channels still reach their meters. Rows are split at every comma: for files
// without quoted fields.
#pragma once

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class CConfigExtremes
{
public:
    static constexpr const char* Values[] = {"-1", "0", "-2147483648", "2147483647", "99999999999"};
    static constexpr int ValueCount = sizeof(Values) / sizeof(Values[0]);
    // Swept in this order: pause, response time-out, back-off, cache time, idle-disconnect
    // time, retries, maximum telegrams, init mode, sub-code, connect on demand.
    static constexpr int SweptColumns[] = {11, 9, 10, 12, 18, 8, 13, 14, 15, 17};
    static constexpr int SweepLength = ValueCount * static_cast<int>(sizeof(SweptColumns) / sizeof(int));
    static constexpr int MaxRandomFields = 3;

    explicit CConfigExtremes(std::uint32_t seed) : m_random(seed) {}

    // The text of variant number, and in what a line per field set ("line L column C = V").
    std::string Apply(const std::string& text, int number, std::string& what)
    {
        std::vector<std::string> lines = SplitLines(text);
        what.clear();
        const int column = SweptColumns[(number / ValueCount) % (SweepLength / ValueCount)];
        const char* value = Values[number % ValueCount];
        for (size_t line = 0; line < lines.size(); ++line)
            if (HasNumberColumn(lines[line], column))
                Set(lines, line, column, value, what);
        if (number >= SweepLength)
        {
            const int extra = Pick(1, MaxRandomFields);
            for (int i = 0; i < extra; ++i)
            {
                const size_t line = static_cast<size_t>(Pick(0, static_cast<int>(lines.size()) - 1));
                const std::vector<int> columns = NumberColumns(lines[line]);
                if (!columns.empty())
                    Set(lines, line, columns[static_cast<size_t>(Pick(0, static_cast<int>(columns.size()) - 1))],
                        Values[Pick(0, ValueCount - 1)], what);
            }
        }
        std::string result;
        for (const std::string& line : lines)
            result += line + "\n";
        return result;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    static std::vector<std::string> SplitLines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

    static std::vector<std::string> Fields(const std::string& line)
    {
        std::vector<std::string> fields(1);
        for (char c : line)
        {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        return fields;
    }

    static std::string Keyword(const std::string& line)
    {
        std::string keyword = Fields(line)[0];
        for (char& c : keyword)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return keyword;
    }

    // The integer columns of the row's kind that do not say where its link goes, and
    // of a device the address only when it is a primary one.
    static std::vector<int> NumberColumns(const std::string& line)
    {
        const std::string keyword = Keyword(line);
        std::vector<int> columns;
        if (keyword == "[TAG]")
            return {19, 20, 21, 22, 23, 24, 25, 35, 36};
        if (keyword != "[ROOT]" && keyword != "[AREA]" && keyword != "[CHANNEL]" && keyword != "[GROUP]" &&
            keyword != "[DEVICE]")
            return columns;
        for (int column = 8; column <= 15; ++column)
            columns.push_back(column);
        if (keyword != "[GROUP]" && keyword != "[DEVICE]")
            columns.insert(columns.end(), {17, 18});
        if (keyword == "[CHANNEL]")
            columns.insert(columns.end(), {24, 25, 26, 27, 28, 29, 30, 31, 34});
        if (keyword == "[DEVICE]")
        {
            const std::vector<std::string> fields = Fields(line);
            if (fields.size() > 19 && fields[19].find('.') == std::string::npos)
                columns.push_back(19);
            columns.push_back(24);
        }
        return columns;
    }

    static bool HasNumberColumn(const std::string& line, int column)
    {
        for (int candidate : NumberColumns(line))
            if (candidate == column)
                return true;
        return false;
    }

    // Field column of the line := value (the row grows to hold it).
    static void Set(std::vector<std::string>& lines, size_t line, int column, const char* value, std::string& what)
    {
        std::vector<std::string> fields = Fields(lines[line]);
        if (static_cast<int>(fields.size()) <= column + 1)
            fields.resize(static_cast<size_t>(column) + 2);
        fields[static_cast<size_t>(column)] = value;
        std::string joined;
        for (size_t i = 0; i < fields.size(); ++i)
            joined += (i == 0 ? "" : ",") + fields[i];
        lines[line] = joined;
        what += "line " + std::to_string(line + 1) + " column " + std::to_string(column) + " = " + value + "\n";
    }

    std::mt19937 m_random;
};
