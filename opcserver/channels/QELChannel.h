// The named path along which the OPC layer reaches the values of leaves. A channel owns
// one request queue and one IO thread; the thread takes the queued requests in small
// batches (all that arrive within 5 ms of a cycle's start, waiting 1 ms for each
// further one after a first wait of 500 ms) and lets the channel's kind handle each:
// every request ends as one response that goes back to its group through the
// component, or is dropped when its group is gone.
//
// A request whose handling fails ends no thread: it is answered with the failure's
// HRESULT (a read with quality 0) and the failure is reported to the thread-error sink
// as survived.
//
// The component sets the channel's component link, connects the channel (IO thread
// running) while servers exist and disconnects it when the last one goes; a disconnect
// drops the requests still queued, whose groups are gone with their servers.
#pragma once

#include "foundation/mixins/Named.h"
#include "foundation/threads/Queue.h"
#include "opcserver/channels/Connectable.h"
#include "opcserver/runtime/AbstractChannel.h"
#include "opcserver/runtime/IORequest.h"
#include "platform/List.h"

#include <windows.h>

#include <memory>
#include <string>

class CAbstractComponent;
class CIOProcessingThread;
class CIOResponse;

// Name of the component's channel for requests served from the items' last values.
inline constexpr char CacheChannelName[] = "$$Cache";
// A cycle of the IO thread: the wait for each further request once it has one, and
// the collecting window counted from the cycle's start, both in ms.
inline constexpr DWORD DefaultIOBatchWait = 1;
inline constexpr DWORD DefaultIOBatchWindow = 5;
// Blocks of the batch lists.
inline constexpr INT_PTR BatchListBlockSize = 10;

using CIORequestQueue = CQueue<CIORequest, CIORequest&>;
using CIORequestBatch = CList<CIORequest, CIORequest&>;

class CQELChannel : public virtual CAbstractChannel, public IConnectable, public virtual CNamed
{
public:
    CQELChannel();
    // The owner has disconnected the channel; requests still queued are dropped.
    ~CQELChannel() override;
    CQELChannel(const CQELChannel&) = delete;
    CQELChannel& operator=(const CQELChannel&) = delete;

    CAbstractComponent* GetChannelComponent() const { return m_component; }
    // A different link is stored and OnComponentChanged (old link) runs.
    void SetChannelComponent(CAbstractComponent* component);

    // Queues a copy of the request and wakes the IO thread; a refused push raises
    // CInvalidArgException. Called on client threads.
    void PostRequest(CIORequest& request) override;
    int GetQueuedRequestCount() { return m_requests.GetCount(); }
    bool IsConnected() const;

    // Operations, in slot order.
    // Starts the IO thread (once); a thread that cannot start raises CInvalidArgException.
    void Connect() override;
    // Stops the IO thread (waits for it), then drops the requests still queued.
    void Disconnect() override;
    // Asks the IO thread to end after its current cycle, without waiting: a caller
    // disconnecting many channels asks them all first, so their waits overlap.
    void RequestDisconnect();
    virtual void OnComponentChanged(CAbstractComponent* oldComponent);
    // One cycle of the IO thread: collects a batch and handles it.
    virtual void ProcessIOOnce();
    virtual CIOProcessingThread* CreateIOThread();
    // Handles each request of the batch in order; a request whose handling fails is
    // answered with the failure (AnswerFailedRequest) and the batch goes on. Once the
    // IO thread is asked to stop, the requests not yet begun are dropped.
    virtual void ProcessRequests(CIORequestBatch& batch);
    // Handles one request: delivers exactly one response through the component, or
    // drops it when its group is gone. A failure raised before a response went out is
    // answered by ProcessRequests.
    virtual void ProcessRequest(CIORequest& request) = 0;

protected:
    // The component link; requires one.
    CAbstractComponent& GetLinkedComponent() const;
    // Through the component, or raises CInvalidArgException without one.
    void DeliverResponse(const CIOResponse& response);
    // Answers a request whose handling failed with result: a read with a cleared record
    // (quality 0), a write with only the result. A failure of the answer itself is
    // reported as survived.
    void AnswerFailedRequest(const CIORequest& request, HRESULT result);
    CIOProcessingThread& GetIOThread() { return *m_ioThread; }
    // The name the IO thread's error reports carry.
    std::string GetIOThreadName();
    void OnNameChanged(const CString& oldName) override;
    // Gives each worker of the channel its name from the channel's.
    virtual void NameThreads();

private:
    void DropQueuedRequests();

    CAbstractComponent* m_component = nullptr;
    DWORD m_ioBatchWait = DefaultIOBatchWait;
    DWORD m_ioBatchWindow = DefaultIOBatchWindow;
    CIORequestQueue m_requests;
    std::unique_ptr<CIOProcessingThread> m_ioThread;
};
