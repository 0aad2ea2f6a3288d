// The component's channel "$$Cache" for reads that need no device: it answers each
// from the requesting item's own last value and error (the record the group's change
// detection keeps), on its own IO thread and through the same response path as device
// answers, so they reach the client in order. Taking the value leaves the item's
// changed flag alone: a cache read never swallows a data change.
//
// Locks during one request: the group-handle map's, then the item-handle map's, then
// briefly the item's own; both map locks are held while the response is delivered, so
// neither the group nor the item can go meanwhile.
//
// Answers beyond a plain read: a request whose group is gone is dropped (its
// transaction went with it); one whose item is no longer in its group is answered with
// OPC_E_INVALIDHANDLE, so its transaction still completes; a write (writes belong on
// the device channel) is answered with E_FAIL and reported.
#pragma once

#include "opcserver/channels/QELChannel.h"

class CAbstractItem;
class CVTQ;

class CQELCacheChannel : public CQELChannel
{
public:
    // Named "$$Cache".
    CQELCacheChannel();

    // Operations, in slot order (after CQELChannel's).
    void ProcessRequest(CIORequest& request) override;
    // Builds and delivers the response from the item (not NULL).
    virtual void RespondFromCache(CIORequest& request, CAbstractItem* item);
    // The item's (not NULL) last value and error; true.
    virtual bool ReadItemCache(CAbstractItem* item, CVTQ& vtq, HRESULT* result);
};
