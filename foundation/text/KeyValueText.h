// One-line texts of key and value pairs: a string map written as "KEY: value; " pairs
// and read back, and "&"-separated lists of key=value pairs and plain items.
#pragma once

#include "platform/MapStringToString.h"
#include "platform/StringList.h"

// Every pair in the map's own order as key + ": " + value + "; "; always true.
bool MapToText(const CMapStringToString& map, CString& out);
// Reads "key: value; ..." into the emptied map, keys in upper case. False for an item
// without ":" or a key given twice; the pairs before it stay in the map.
bool TextToMap(LPCSTR text, CMapStringToString& map);
// "key=value" into the map (overwriting), anything else into the list when there is
// one; without a map the item goes to the list, which must then be given.
void SplitKeyValue(const CString& item, CMapStringToString* map, CStringList* list);
// SplitKeyValue of every "&"-separated part; map and list must not both be NULL.
void SplitKeyValueList(CString text, CMapStringToString* map, CStringList* list);
