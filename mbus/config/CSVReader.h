// Reads a comma-separated text file line by line and hands every line, split into
// fields (CCSVParserEx), to the record hook. The first row whose hook answers non-zero
// stops the file.
//
// A line is one row at any length; a NUL byte ends its text. A leading UTF-8 byte-order mark is skipped (Windows
// editors write one). A line longer than MaxLineLength stops the read with
// LineTooLongResult: no configuration line comes near it, so such a file is not one.
#pragma once

#include "platform/Object.h"
#include "platform/String.h"
#include "platform/StringArray.h"

#include <cstdio>

class CCSVReader : public virtual CObject
{
public:
    static constexpr int OpenFailedResult = -1;
    static constexpr int LineTooLongResult = -113;
    static constexpr int MaxLineLength = 65536;

    // 0 when the whole file was read and every row gave 0; the first non-zero row
    // code; OpenFailedResult for a NULL or empty path or a file that cannot be opened;
    // LineTooLongResult; the file's error indicator when reading fails.
    int ReadFile(LPCSTR path);
    // The loop over the lines of an open file (text mode).
    int ReadLines(FILE* file);

    // 1-based number of the line being handed on (the last one read after the read).
    int GetLineNumber() const { return m_lineNumber; }

    // Record hook and line step, in slot order.
    virtual int OnRecord(CStringArray& fields);
    virtual int ProcessLine(const CString& line);

private:
    int m_lineNumber = 0;
};
