/*
 * Builds a class-library string from the text and returns the BSTR that AllocSysString makes from
 * it.
 */
#include "mbus/nodes/TextToBstr.h"

#include "platform/String.h"

BSTR TextToBstr(LPCSTR text)
{
    return CString(text).AllocSysString();
}
