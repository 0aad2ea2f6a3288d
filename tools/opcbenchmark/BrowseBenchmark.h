// The browse half of OpcBenchmark.exe: elements (leaves, or branches of leaves) per
// second listed below one branch.
#pragma once

#include <objbase.h>

#include "idl/OpcDa.h"

// IOPCBrowse::Browse over every element of the branch in pages of 100, 1,000 and 5,000,
// without and with property values, then IEnumString::Next of a flat
// BrowseOPCItemIDs in batches of 100 and 1,000. Prints one line per measurement; 0 when
// every call succeeded.
int RunBrowseBenchmark(IOPCServer* server, const wchar_t* branch);
