// The three process-wide handle maps: groups, items and transactions by server handle.
// They exist from program start to exit; groups, items and transactions enter and remove
// themselves, channels and the IO-completion thread look them up. Groups and items are
// held through their abstract bases, so tests can put fakes into the real maps.
#pragma once

#include "opcserver/runtime/HandleManager.h"

class CAbstractGroup;
class CAbstractItem;
class CQELTransaction;

using CGroupHandleMap = CHandleManager<CAbstractGroup*, CAbstractGroup*&>;
using CItemHandleMap = CHandleManager<CAbstractItem*, CAbstractItem*&>;
using CTransactionHandleMap = CHandleManager<CQELTransaction*, CQELTransaction*&>;

CGroupHandleMap& GetGroupHandleMap();
CItemHandleMap& GetItemHandleMap();
CTransactionHandleMap& GetTransactionHandleMap();
