// Helpers of the M-Bus tests: a private temporary folder, whole-file reads and writes,
// configuration lines built column by column, and a trace log pointed at a file of the
// test's own that it can read back.
#pragma once

#include "mbus/comm/MBusLocks.h"
#include "mbus/config/CSVParserEx.h"
#include "platform/StringArray.h"
#include "mbus/trace/TraceLog.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A new, empty folder below the temporary folder, removed with its files at the end.
class CTemporaryFolder
{
public:
    CTemporaryFolder()
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        static LONG counter = 0;
        const LONG number = InterlockedIncrement(&counter);
        m_path = std::string(temp) + "mbus_test_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(number);
        // Wine reuses process ids: a run that crashed may have left a folder of this name.
        RemoveTree(m_path);
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~CTemporaryFolder() { RemoveTree(m_path); }
    CTemporaryFolder(const CTemporaryFolder&) = delete;
    CTemporaryFolder& operator=(const CTemporaryFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "\\" + name; }

    // The names of the folder's files, sorted.
    std::vector<std::string> List() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((m_path + "\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do
        {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                names.push_back(found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static void RemoveTree(const std::string& folder)
    {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::string name = found.cFileName;
                if (name == "." || name == "..")
                    continue;
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    RemoveTree(folder + "\\" + name);
                else
                    DeleteFileA((folder + "\\" + name).c_str());
            } while (FindNextFileA(find, &found));
            FindClose(find);
        }
        RemoveDirectoryA(folder.c_str());
    }

    std::string m_path;
};

inline void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One configuration line of count fields, each followed by ",": the given columns set,
// the others empty.
inline std::string ConfigLine(int count, std::initializer_list<std::pair<const int, std::string>> columns)
{
    const std::map<int, std::string> set(columns);
    std::string line;
    for (int i = 0; i < count; ++i)
    {
        const auto found = set.find(i);
        if (found != set.end())
            line += found->second;
        line += ",";
    }
    return line;
}

// The fields of one line, as the configuration reader hands them on.
inline void SplitLine(const std::string& line, CStringArray& row)
{
    CCSVParserEx parser{CString(std::string_view(line))};
    row.RemoveAll();
    CString field;
    while (parser.GetField(field))
        row.Add(field);
}

// Points the process's trace log at a file of its own for one test; restores the
// settings afterwards.
class CTraceCapture
{
public:
    explicit CTraceCapture(int level = 2) : m_log(CTraceLog::GetInstance())
    {
        InitializeMBusLocks();
        m_oldPath = m_log.GetFilePath();
        m_oldLevel = m_log.GetLevel();
        m_oldMaxSize = m_log.GetMaxSize();
        m_oldNumFiles = m_log.GetNumFiles();
        m_log.CloseFile();
        m_log.SetFilePath(Path().c_str());
        m_log.SetLevel(level);
        m_log.SetMaxSize(DefaultTraceFileMaxSize);
        m_log.SetNumFiles(DefaultNumTraceFiles);
    }
    ~CTraceCapture()
    {
        InitializeMBusLocks();
        m_log.CloseFile();
        m_log.SetFilePath(m_oldPath);
        m_log.SetLevel(m_oldLevel);
        m_log.SetMaxSize(m_oldMaxSize);
        m_log.SetNumFiles(m_oldNumFiles);
    }
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    std::string Path() const { return m_folder.File(TraceFileName); }
    const CTemporaryFolder& Folder() const { return m_folder; }
    // The file's text so far, the file closed first.
    std::string Text()
    {
        m_log.CloseFile();
        return ReadWholeFile(Path());
    }
    // The lines without their time stamps (the text from the first " - ", " -> " or
    // " <- " on) and without their CR LF.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        std::istringstream text(Text());
        std::string line;
        while (std::getline(text, line))
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.rfind("        ", 0) != 0)
            {
                const size_t thread = line.find("] ");
                if (thread != std::string::npos)
                    line = line.substr(thread + 1);
            }
            lines.push_back(line);
        }
        return lines;
    }
    bool Contains(const std::string& part) { return Text().find(part) != std::string::npos; }

private:
    CTraceLog& m_log;
    CTemporaryFolder m_folder;
    CString m_oldPath;
    int m_oldLevel = 0;
    int m_oldMaxSize = 0;
    int m_oldNumFiles = 0;
};
