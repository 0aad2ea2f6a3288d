/*
 * Answers read requests from the item's last cached value on the channel's IO thread.
 * ProcessRequest locks the group and then the item by handle and passes the item to
 * RespondFromCache. RespondFromCache gets the value and error through ReadItemCache and delivers
 * the read answer, while a write is refused.
 */
#include "opcserver/channels/QELCacheChannel.h"

#include "foundation/threads/ThreadErrorSink.h"
#include "idl/OpcError.h"
#include "opcserver/runtime/AbstractGroup.h"
#include "opcserver/runtime/AbstractItem.h"
#include "opcserver/runtime/IOResponse.h"
#include "opcserver/runtime/LockedGroup.h"
#include "opcserver/runtime/LockedItem.h"
#include "platform/InvalidArgException.h"

CQELCacheChannel::CQELCacheChannel()
{
    SetName(CacheChannelName);
}

void CQELCacheChannel::ProcessRequest(CIORequest& request)
{
    if (request.IsWrite())
    {
        // Writes belong on the leaf's device channel; one that strays here is answered,
        // so its transaction completes, and reported.
        DeliverResponse(CIOResponse::AnswerToWrite(request, E_FAIL));
        CThreadErrorSink::GetInstance().ReportSurvived(GetIOThreadName().c_str(),
                                                       "Write request on the cache channel answered E_FAIL.");
        return;
    }
    CLockedGroup group(request.GetGroupHandle());
    // When the group is gone, no response is sent at all.
    if (!group)
        return;
    // The group must belong to the component this channel is linked to; a request from any other
    // component raises.
    EnsureArgument(group->GetGroupComponent() == &GetLinkedComponent());
    // The item lock is taken while the group lock is held, and both are released only when the
    // method returns, after delivery.
    CLockedItem item(*group.Get(), request.GetItemHandle());
    if (!item)
    {
        // The item was removed while its group stayed: its transaction still waits.
        DeliverResponse(CIOResponse::AnswerToRead(request, CVTQ(), OPC_E_INVALIDHANDLE));
        return;
    }
    RespondFromCache(request, item.Get());
}

void CQELCacheChannel::RespondFromCache(CIORequest& request, CAbstractItem* item)
{
    EnsureArgument(item != nullptr);
    CVTQ vtq;
    // The result starts as S_OK, and CopyLastValue overwrites it with the error stored on the
    // item.
    HRESULT result = S_OK;
    ReadItemCache(item, vtq, &result);
    DeliverResponse(CIOResponse::AnswerToRead(request, vtq, result));
}

bool CQELCacheChannel::ReadItemCache(CAbstractItem* item, CVTQ& vtq, HRESULT* result)
{
    EnsureArgument(item != nullptr && result != nullptr);
    // ReadItemCache always returns true, and RespondFromCache ignores the return value.
    item->CopyLastValue(vtq, *result);
    return true;
}
