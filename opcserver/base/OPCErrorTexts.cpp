/*
 * Maps codes to texts by a linear search of two constant tables, comparing each HRESULT by its
 * unsigned bit pattern. 0xC0040203 is settled by the mode before any table search because it has
 * two texts. A hit returns true and sets the text; a miss returns false and leaves the caller's
 * text as it was.
 */
#include "opcserver/base/OPCErrorTexts.h"

#include "platform/InvalidArgException.h"

#include <iterator>

namespace
{
// One table row: the code as an unsigned bit pattern and a static text that the lookup copies into
// a CString.
struct CErrorText
{
    DWORD code;
    const char* text;
};

// 0xC0040203 has two texts and is looked up apart.
constexpr DWORD PropertyOrAreaCode = 0xC0040203;
// The Data Access text of 0xC0040203.
constexpr char InvalidPropertyIdText[] = "The server does not recognize the passed property ID.";
// The Alarms and Events text of 0xC0040203.
constexpr char InvalidAreaNameText[] = "The string was not recognized as an area name.";

// Holds both success codes (high bit clear) and failure codes; 0xC0040203 is kept out because one
// row could hold only one of its texts.
constexpr CErrorText OPCTexts[] = {
    {0x0004000D, "The server does not support the requested data rate but will use the closest available rate."},
    {0x0004000E, "A value passed to WRITE was accepted but the output was clamped."},
    {0x0004000F, "The operation cannot be completed because the object still has references that exist."},
    {0x00040200, "The condition has already been acknowleged."},
    {0x00040201, "The buffer time parameter was invalid."},
    {0x00040202, "The max size parameter was invalid."},
    {0xC0040001, "The value of the handle is invalid."},
    {0xC0040004, "The server cannot convert the data between the requested data type and the canonical data type."},
    {0xC0040005, "The requested operation cannot be done on a public group."},
    {0xC0040006, "The Items AccessRights do not allow the operation."},
    {0xC0040007, "The item is no longer available in the server address space."},
    {0xC0040008, "The item definition doesn't conform to the server's syntax."},
    {0xC0040009, "The filter string was not valid."},
    {0xC004000A, "The item's access path is not known to the server."},
    {0xC004000B, "The value was out of range."},
    {0xC004000C, "Duplicate name not allowed."},
    {0xC0040010, "The server's configuration file is an invalid format."},
    {0xC0040011, "The server could not locate the requested object."},
    {0xC0040204, "The time does not match the latest active time."},
    {0xC0040205, "A refresh is currently in progress."},
    {0xC0040206, "Information is not available."},
};

// The casts are needed because the HRESULT constants are negative, and brace-initialising a DWORD
// from a negative constant is a narrowing error. A code with no row, such as 0xC0048005, gives
// false.
constexpr CErrorText RuntimeTexts[] = {
    {static_cast<DWORD>(QELErrorTransactionTimeout), "QELCore: The transaction timed out."},
    {static_cast<DWORD>(QELErrorUndefinedSignal), "QELCore: Undefined signal."},
    {static_cast<DWORD>(QELErrorServerSuspended), "QELCore: The server is suspended."},
    {static_cast<DWORD>(QELErrorLeafNotAddable), "QELCore: Leaf is not addable."},
    {static_cast<DWORD>(QELErrorSimulated), "QELCore: Simulated error."},
};

// Serves both tables with one search. If a code appeared twice, the first row would win.
template <class Table>
bool LookupIn(const Table& table, HRESULT code, CString& text)
{
    for (const CErrorText& entry : table)
        if (entry.code == static_cast<DWORD>(code))
        {
            text = entry.text;
            return true;
        }
    return false;
}
} // namespace

bool LookupOPCErrorText(HRESULT code, int mode, CString& text)
{
    // Checked before the table, since the table has no row for this code.
    if (static_cast<DWORD>(code) == PropertyOrAreaCode)
    {
        // The mode is checked only for this code; every other code ignores it.
        EnsureArgument(mode == ErrorTextModeDataAccess || mode == ErrorTextModeAlarmsEvents);
        text = mode == ErrorTextModeDataAccess ? InvalidPropertyIdText : InvalidAreaNameText;
        return true;
    }
    return LookupIn(OPCTexts, code, text);
}

// Takes no mode, because no runtime code has two texts.
bool LookupRuntimeErrorText(HRESULT code, CString& text)
{
    return LookupIn(RuntimeTexts, code, text);
}
