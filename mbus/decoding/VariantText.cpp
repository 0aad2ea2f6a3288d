/*
 * Converts between std::string and a VARIANT's BSTR through CString, in both directions.
 */
#include "mbus/decoding/VariantText.h"

#include "platform/String.h"

void SetVariantText(VARIANT& value, const std::string& text)
{
    BSTR converted = CString(std::string_view(text)).AllocSysString();
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = converted;
}

std::string VariantTextOf(const VARIANT& value)
{
    BSTR text = V_BSTR(&value);
    // Passing SysStringLen keeps embedded NUL characters, which a copy that stops at the
    // terminator would drop.
    return std::string(CString(text, static_cast<int>(SysStringLen(text))).View());
}
