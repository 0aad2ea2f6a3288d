/*
 * Keeps macros in a string map under upper-case names, filled one by one or from a property map.
 * Expand scans a text once from left to right, copying the text between references and putting in
 * each looked-up value or an unresolved marker.
 */
#include "foundation/text/MacroExpander.h"

#include "platform/InvalidArgException.h"

#include <cstring>

namespace
{
constexpr const char* ReferenceStart = "$(";
constexpr int ReferenceStartLength = 2;
}

CMacroExpander::CMacroExpander() : m_macros(TableBlockSize)
{
}

CString CMacroExpander::UpperName(LPCSTR name)
{
    CString upper(name);
    upper.MakeUpper();
    return upper;
}

void CMacroExpander::SetMacro(LPCSTR name, const CString& value)
{
    // Upper-casing on store and on lookup makes names case-insensitive; a later value for the same
    // name replaces the earlier one.
    m_macros[UpperName(name)] = value;
}

void CMacroExpander::SetMacros(const CPropertyMap* map, LPCSTR prefix)
{
    EnsureArgument(map != nullptr);
    for (POSITION position = map->GetStartPosition(); position != nullptr;)
    {
        CString key;
        CComVariant entry;
        map->GetNextAssoc(position, key, entry);
        const CString name = CString(prefix) + key;
        CComVariant text;
        CString value;
        // The entry is converted into the separate variant text, so the map's own entry is left as
        // it is.
        if (FAILED(VariantChangeType(&text, &entry, 0, VT_BSTR)))
            value.Format("??[%u]", static_cast<unsigned>(entry.vt));
        else
            value = CString(text.bstrVal != nullptr ? text.bstrVal : L"");
        SetMacro(name, value);
    }
}

bool CMacroExpander::LookupMacro(LPCSTR name, CString& value) const
{
    return m_macros.Lookup(UpperName(name), value) != FALSE;
}

CString& CMacroExpander::ExpandMacro(LPCSTR name, CString& out, bool* unresolved) const
{
    const bool found = LookupMacro(name, out);
    // The marker keeps the name's case as written; "?\?" keeps the two question marks from forming
    // a trigraph.
    if (!found)
        out = CString("?\?<") + name + ">";
    if (unresolved != nullptr)
        *unresolved = !found;
    return out;
}

CString& CMacroExpander::Expand(LPCSTR text, CString& out, int* unresolvedCount) const
{
    EnsureArgument(text != nullptr);
    out.Empty();
    int count = 0;
    const char* rest = text;
    // Each character is looked at a bounded number of times: once no ")" follows a
    // "$(", none follows any later one either, and the rest is copied as it stands.
    for (const char* start = std::strstr(rest, ReferenceStart); start != nullptr;
         start = std::strstr(rest, ReferenceStart))
    {
        const char* nameStart = start + ReferenceStartLength;
        // The first ')' after "$(" ends the name, so "$(A$(B))" looks up "A$(B" and leaves the
        // final ')' as text.
        const char* close = std::strchr(nameStart, ')');
        if (close == nullptr)
            break;
        out.Append(rest, static_cast<int>(start - rest));
        CString value;
        bool unresolved = false;
        ExpandMacro(CString(nameStart, static_cast<int>(close - nameStart)), value, &unresolved);
        if (unresolved)
            ++count;
        out += value;
        // Scanning resumes in the input after the ')', so a value that contains "$(" is never
        // scanned itself.
        rest = close + 1;
    }
    out += rest;
    if (unresolvedCount != nullptr)
        *unresolvedCount = count;
    return out;
}
