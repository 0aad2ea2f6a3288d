// Replaces $(NAME) references in a text by values from its own table. Names are
// case-insensitive; an unknown name becomes the visible marker ??<name> and is counted.
// One pass: values are inserted as they are (never expanded again), references do not
// nest, and names come only from the table.
#pragma once

#include "foundation/mixins/PropertyMapPersistable.h"
#include "platform/MapStringToString.h"

class CMacroExpander : public virtual CObject
{
public:
    CMacroExpander();

    void SetMacro(LPCSTR name, const CString& value);
    // prefix + key := the entry's text (VT_BSTR conversion); an entry that does not
    // convert gives "??[<vt>]". The map must not be NULL.
    void SetMacros(const CPropertyMap* map, LPCSTR prefix);
    bool LookupMacro(LPCSTR name, CString& value) const;
    // The value, or ??<name> with the name as given; *unresolved tells which.
    CString& ExpandMacro(LPCSTR name, CString& out, bool* unresolved) const;
    CString& Expand(LPCSTR text, CString& out, int* unresolvedCount) const;

private:
    static constexpr INT_PTR TableBlockSize = 10;

    static CString UpperName(LPCSTR name);

    CMapStringToString m_macros;
};
