/*
 * Keeps the chosen collection kind in an atomic, so threads may read it while it is being set, and
 * turns a kind into a new collection of the matching class.
 */
#include "opcserver/runtime/NodeCollectionType.h"

#include "opcserver/runtime/QELNodeList.h"
#include "opcserver/runtime/QELNodeMap.h"
#include "opcserver/runtime/QELNodeMapAndSortedArray.h"
#include "opcserver/runtime/QELNodeSortedArray.h"

#include <atomic>

namespace
{
std::atomic<int> g_nodeCollectionType{DefaultNodeCollectionType};
}

int GetNodeCollectionType() noexcept
{
    return g_nodeCollectionType.load(std::memory_order_acquire);
}

void SetNodeCollectionType(int type) noexcept
{
    g_nodeCollectionType.store(type, std::memory_order_release);
}

CQELNodeCollection* NewNodeCollection(int type)
{
    switch (type)
    {
    case NodeCollectionHashMap:
        return new CQELNodeMap();
    case NodeCollectionList:
        return new CQELNodeList();
    case NodeCollectionSortedArray:
        return new CQELNodeSortedArray();
    case NodeCollectionMapAndSortedArray:
        return new CQELNodeMapAndSortedArray();
    default:
        // A kind outside 0 to 3 gives null, which CQELBranchBase::EnsureCollection rejects with
        // its argument check.
        return nullptr;
    }
}
