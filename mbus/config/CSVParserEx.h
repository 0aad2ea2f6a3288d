// Splits one line of the configuration file into fields. The dialect: ',' separates;
// leading blanks of a field are skipped (a tab is data); a field that starts with '"'
// is quoted, so commas and CR inside it are data and "" stands for one quote, and text
// after the closing quote is appended; a CR or LF outside quotes ends the record. A
// field counts only when a separator or a line end follows it: GetField answers false
// for the field the input ran out in.
#pragma once

#include "platform/String.h"

class CCSVParserEx
{
public:
    static constexpr char Separator = ',';
    static constexpr char Quote = '"';

    explicit CCSVParserEx(const CString& line);
    virtual ~CCSVParserEx() = default;
    CCSVParserEx(const CCSVParserEx&) = delete;
    CCSVParserEx& operator=(const CCSVParserEx&) = delete;

    // The next field; true when a separator or a line end ended it, false when the
    // input ran out (out then holds what was collected) or the record has ended.
    virtual bool GetField(CString& out);

protected:
    // The next character, moving past it with advance; 0 and the end-of-input flag at
    // the end of the input.
    virtual char GetNextChar(bool advance);

private:
    bool m_endOfRecord = false;
    bool m_endOfInput = false;
    CString m_input;
    int m_position = 0;
};
