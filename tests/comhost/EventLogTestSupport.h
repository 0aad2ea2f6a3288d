// Shared pieces of the event-log tests: scratch files and registry keys that clean up
// after themselves, and the lines of a text event log split into their fields.
#pragma once

#include "foundation/settings/Registry.h"
#include "platform/String.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace EventLogTest
{
// A file name in the temporary folder, deleted before and after the test.
class ScratchFile
{
public:
    explicit ScratchFile(const char* name)
    {
        char folder[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, folder);
        m_path = std::string(folder) + name;
        ::DeleteFileA(m_path.c_str());
    }
    ~ScratchFile() { ::DeleteFileA(m_path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const char* Path() const { return m_path.c_str(); }

    // Every line, each split at its tabs; the CR of the line end removed.
    std::vector<std::vector<std::string>> ReadLines() const
    {
        std::vector<std::vector<std::string>> lines;
        std::ifstream file(m_path, std::ios::binary);
        std::string line;
        while (std::getline(file, line))
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::vector<std::string> fields;
            std::string field;
            std::istringstream stream(line);
            while (std::getline(stream, field, '\t'))
                fields.push_back(field);
            if (!line.empty() && line.back() == '\t')
                fields.push_back(std::string());
            lines.push_back(fields);
        }
        return lines;
    }

    DWORD Size() const
    {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        return ::GetFileAttributesExA(m_path.c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
    }

private:
    std::string m_path;
};

// A registry key removed with its whole tree before and after the test.
class ScratchKey
{
public:
    ScratchKey(HKEY root, const char* parentPath, const char* name)
        : m_parent(root, parentPath), m_name(name), m_store(root, (std::string(parentPath) + "\\" + name).c_str())
    {
        m_parent.DeleteSubKeyTree(m_name.c_str());
    }
    ~ScratchKey() { m_parent.DeleteSubKeyTree(m_name.c_str()); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    CRegistry& Store() { return m_store; }

private:
    CRegistry m_parent;
    std::string m_name;
    CRegistry m_store;
};

inline std::string ProcessIdText()
{
    return std::to_string(::GetCurrentProcessId());
}
}
