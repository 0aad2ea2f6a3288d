// The process-wide choice of the child collection every branch creates. The runtime
// module loads it from the "NodeCollectionType" setting before the configuration is
// read; it applies to every collection created afterwards.
#pragma once

class CQELNodeCollection;

inline constexpr int NodeCollectionHashMap = 0;          // hash map by name
inline constexpr int NodeCollectionList = 1;             // list in insertion order
inline constexpr int NodeCollectionSortedArray = 2;      // array sorted by name
inline constexpr int NodeCollectionMapAndSortedArray = 3; // both: hashed lookup, sorted walk
inline constexpr int DefaultNodeCollectionType = NodeCollectionHashMap;

int GetNodeCollectionType() noexcept;
void SetNodeCollectionType(int type) noexcept;

// A new, ownerless collection of the given kind; NULL for a kind outside 0 to 3.
CQELNodeCollection* NewNodeCollection(int type);
