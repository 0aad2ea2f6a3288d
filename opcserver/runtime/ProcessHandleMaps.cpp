#include "opcserver/runtime/ProcessHandleMaps.h"

namespace
{
// Built before the program's entry runs, so no lookup ever races their construction.
CGroupHandleMap GroupHandleMap;
CItemHandleMap ItemHandleMap;
CTransactionHandleMap TransactionHandleMap;
}

CGroupHandleMap& GetGroupHandleMap()
{
    return GroupHandleMap;
}

CItemHandleMap& GetItemHandleMap()
{
    return ItemHandleMap;
}

CTransactionHandleMap& GetTransactionHandleMap()
{
    return TransactionHandleMap;
}
