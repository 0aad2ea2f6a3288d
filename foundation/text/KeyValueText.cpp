/*
 * Converts between string maps and two one-line forms: MapToText and TextToMap write and read
 * "key: value; " pairs, and SplitKeyValueList cuts an '&'-separated text into key=value pairs for
 * a map and other items for a list.
 */
#include "foundation/text/KeyValueText.h"

#include "platform/InvalidArgException.h"

bool MapToText(const CMapStringToString& map, CString& out)
{
    out.Empty();
    for (POSITION position = map.GetStartPosition(); position != nullptr;)
    {
        CString key;
        CString value;
        map.GetNextAssoc(position, key, value);
        // Every pair ends in "; ", the last one too; e.g. key a with value b gives "a: b; ", which
        // TextToMap reads back as A -> b.
        out += key + ": " + value + "; ";
    }
    return true;
}

bool TextToMap(LPCSTR text, CMapStringToString& map)
{
    map.RemoveAll();
    CString rest(text);
    rest.Trim();
    while (!rest.IsEmpty())
    {
        CString item;
        // No escaping is applied, so a value holding ';' or a key holding ':' does not come back
        // as it was written.
        const int separator = rest.Find(';');
        if (separator >= 0)
        {
            item = rest.Left(separator);
            rest = rest.Mid(separator + 1);
            rest.Trim();
        }
        else
        {
            item = rest;
            rest.Empty();
        }
        // Empty items, e.g. between the two ';' of ";;", are skipped.
        if (item.IsEmpty())
            continue;
        const int colon = item.Find(':');
        if (colon < 0)
            return false;
        CString key = item.Left(colon);
        // Only the sides next to the colon are trimmed here, since rest was trimmed at each cut;
        // e.g. "a : b ; c:d" gives A -> "b " and C -> d.
        key.TrimRight();
        key.MakeUpper();
        CString value = item.Mid(colon + 1);
        value.TrimLeft();
        // Keys compare after upper-casing, so "a: 1; A: 2" fails.
        if (map.PLookup(key) != nullptr)
            return false;
        map[key] = value;
    }
    return true;
}

void SplitKeyValue(const CString& item, CMapStringToString* map, CStringList* list)
{
    if (map == nullptr)
    {
        EnsureArgument(list != nullptr);
        list->AddTail(item);
        return;
    }
    const int equals = item.Find('=');
    // Split at the first '=', so "a=b=c" maps a to "b=c"; an item without '=' is dropped when no
    // list is given.
    if (equals >= 0)
        (*map)[item.Left(equals)] = item.Mid(equals + 1);
    else if (list != nullptr)
        list->AddTail(item);
}

void SplitKeyValueList(CString text, CMapStringToString* map, CStringList* list)
{
    EnsureArgument(map != nullptr || list != nullptr);
    // Each part is cut off in turn; an empty part between two '&' is still passed on, e.g. "a&&b"
    // passes "a", "" and "b", while an empty tail after a final '&' is not.
    for (int separator = text.Find('&'); separator >= 0; separator = text.Find('&'))
    {
        SplitKeyValue(text.Left(separator), map, list);
        text = text.Mid(separator + 1);
    }
    if (!text.IsEmpty())
        SplitKeyValue(text, map, list);
}
