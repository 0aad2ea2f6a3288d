/*
 * Walks the line one character at a time with a position cursor and collects a field until a
 * separator, a line end or the end of input. Flags remember whether the field is quoted, whether
 * its quote has closed, and whether the record or the input has ended.
 */
#include "mbus/config/CSVParserEx.h"

CCSVParserEx::CCSVParserEx(const CString& line) : m_input(line)
{
}

char CCSVParserEx::GetNextChar(bool advance)
{
    if (m_position >= m_input.GetLength())
    {
        m_endOfInput = true;
        return 0;
    }
    const char ch = m_input.GetString()[m_position];
    if (advance)
        ++m_position;
    return ch;
}

bool CCSVParserEx::GetField(CString& out)
{
    out.Empty();
    if (m_endOfRecord)
        return false;
    char ch = GetNextChar(true);
    // With nothing left the answer is false with an empty field, so "a,b," yields the fields a and
    // b and no empty third field.
    if (m_endOfInput)
        return false;

    bool atStart = true;
    bool quoted = false;
    bool closed = false;
    std::string collected;
    for (;;)
    {
        if (ch == Separator && (closed || !quoted))
        {
            out = CString(std::string_view(collected));
            return true;
        }
        // Inside open quotes CR and LF are data; elsewhere they end both the field and the record.
        if ((ch == '\n' || ch == '\r') && (atStart || closed || !quoted))
        {
            m_endOfRecord = true;
            // CR LF counts as one line end, so the LF does not start another record.
            if (ch == '\r' && GetNextChar(false) == '\n')
                GetNextChar(true);
            out = CString(std::string_view(collected));
            return true;
        }
        if (atStart)
        {
            if (ch != ' ')
            {
                atStart = false;
                if (ch == Quote)
                    quoted = true;
                else
                    collected += ch;
            }
        }
        else if (ch == Quote && quoted)
        {
            // A peek tells the two quote cases apart: two quotes in a row give one literal quote,
            // and a single one closes the field, after which text is still appended; "a""b"c gives
            // a"bc.
            if (GetNextChar(false) == Quote)
            {
                GetNextChar(true);
                collected += Quote;
            }
            else
                closed = true;
        }
        else
            collected += ch;

        ch = GetNextChar(true);
        if (m_endOfInput)
            break;
    }
    out = CString(std::string_view(collected));
    return false;
}
