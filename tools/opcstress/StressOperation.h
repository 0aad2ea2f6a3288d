// The calls a stress client makes, by name; the mix a run draws from is a set of them.
#pragma once

#include <bitset>
#include <cstring>
#include <string>

// The order of the enumerators is also the order of the names in StressOperationName and of the
// bit positions in StressMix, so adding an operation means adding its name at the same place.
enum class StressOperation : int
{
    Connect,
    ReleaseServer,
    AddGroup,
    RemoveGroup,
    GetGroupByName,
    GetStatus,
    GroupEnumerator,
    EnumeratorStep,
    ReleaseEnumerator,
    ItemIORead,
    ItemIOWrite,
    AddItems,
    RemoveItems,
    SetName,
    CloneGroup,
    SetActive,
    SetItemsActive,
    SyncRead,
    SyncWrite,
    AsyncRead,
    AsyncWrite,
    Refresh,
    Cancel,
    Advise,
    Unadvise,
    ItemEnumerator,
    ReleaseGroup,
    // Count is not an operation; it sizes the bitset and the names table.
    Count
};

inline constexpr int StressOperationCount = static_cast<int>(StressOperation::Count);
using StressMix = std::bitset<StressOperationCount>;

inline const char* StressOperationName(StressOperation operation)
{
    // Indexed by the enumerator's value, so it must list exactly StressOperationCount names, in
    // declaration order.
    static const char* const names[StressOperationCount] = {
        "Connect",   "ReleaseServer", "AddGroup",   "RemoveGroup",    "GetGroupByName", "GetStatus",
        "GroupEnumerator", "EnumeratorStep", "ReleaseEnumerator", "ItemIORead", "ItemIOWrite", "AddItems",
        "RemoveItems", "SetName",    "CloneGroup", "SetActive",      "SetItemsActive", "SyncRead",
        "SyncWrite", "AsyncRead",    "AsyncWrite", "Refresh",        "Cancel",         "Advise",
        "Unadvise",  "ItemEnumerator", "ReleaseGroup"};
    const int index = static_cast<int>(operation);
    // Values outside 0 to Count-1, Count itself included, print as "?".
    return index >= 0 && index < StressOperationCount ? names[index] : "?";
}

// The operation of that name; false for an unknown name.
inline bool FindStressOperation(const std::string& name, StressOperation& operation)
{
    // A linear scan with exact, case-sensitive comparison against each name.
    for (int i = 0; i < StressOperationCount; ++i)
        if (name == StressOperationName(static_cast<StressOperation>(i)))
        {
            operation = static_cast<StressOperation>(i);
            return true;
        }
    return false;
}
