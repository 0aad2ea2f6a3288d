// The three process-wide handle maps: groups, items and transactions by server handle.
// They exist from program start to exit; groups, items and transactions enter and remove
// themselves, channels and the IO-completion thread look them up.
#pragma once

#include "opcserver/runtime/HandleManager.h"

class CQELGroup;
class CQELItem;
class CQELTransaction;

using CGroupHandleMap = CHandleManager<CQELGroup*, CQELGroup*&>;
using CItemHandleMap = CHandleManager<CQELItem*, CQELItem*&>;
using CTransactionHandleMap = CHandleManager<CQELTransaction*, CQELTransaction*&>;

CGroupHandleMap& GetGroupHandleMap();
CItemHandleMap& GetItemHandleMap();
CTransactionHandleMap& GetTransactionHandleMap();
