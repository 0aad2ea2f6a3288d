#include "foundation/text/ReadLine.h"

namespace
{
bool IsLineEnd(char ch)
{
    return ch == '\r' || ch == '\n';
}
}

void ReadLine(CFile& file, CString& line)
{
    line.Empty();
    const ULONGLONG length = file.GetLength();
    if (file.GetPosition() >= length)
        return;
    char ch = 0;
    while (true)
    {
        if (file.Read(&ch, 1) != 1)
            return;
        if (IsLineEnd(ch))
            break;
        line += ch;
        if (file.GetPosition() >= length)
            return;
    }
    // The other line-end byte belongs to this line end; anything else starts the next line.
    char next = 0;
    if (file.Read(&next, 1) != 1)
        return;
    if (!IsLineEnd(next) || next == ch)
        file.Seek(-1, CFile::current);
}
