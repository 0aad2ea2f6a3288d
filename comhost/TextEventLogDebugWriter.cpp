/*
 * Implements a text writer whose opening, closing and output all just succeed, so only the base
 * class's formatting runs.
 */
#include "comhost/TextEventLogDebugWriter.h"

IMPLEMENT_DYNAMIC(CTextEventLogDebugWriter, CTextEventLogWriterBase)

BOOL CTextEventLogDebugWriter::Open(LPCSTR serverName)
{
    (void)serverName;
    return TRUE;
}

BOOL CTextEventLogDebugWriter::Close()
{
    return TRUE;
}

BOOL CTextEventLogDebugWriter::Output(WORD, WORD, DWORD, PSID, DWORD, const void*, WORD, const LPCSTR*, LPCSTR, LPCSTR,
                                      LPCSTR, LPCSTR, LPCSTR)
{
    return TRUE;
}
