/*
 * Runs a channel's request path. Client threads push requests onto an unbounded queue, and the IO
 * thread calls ProcessIOOnce in a loop; each call gathers what arrives within the batch timing
 * into a list and hands each request to the kind-specific ProcessRequest. Each request is handled
 * inside RunSurvivingStep, so a thrown failure comes back as an HRESULT, and AnswerFailedRequest
 * turns it into a response instead of ending the thread. Connect and Disconnect start and stop
 * that thread, and Disconnect empties the queue only once the thread has stopped.
 */
#include "opcserver/channels/QELChannel.h"

#include "foundation/threads/SurvivingStep.h"
#include "opcserver/channels/BatchCollector.h"
#include "opcserver/channels/IOProcessingThread.h"
#include "opcserver/runtime/AbstractComponent.h"
#include "opcserver/runtime/IOResponse.h"
#include "platform/InvalidArgException.h"

CQELChannel::CQELChannel() : m_requests(UnboundedQueueCapacity), m_ioThread(CreateIOThread())
{
    // CreateIOThread is virtual, but it runs from this constructor's initializer, so this class's
    // version is the one called; a null thread raises before any use.
    EnsureArgument(m_ioThread != nullptr);
    // The thread is named from the channel's current name; OnNameChanged renames it later.
    NameThreads();
}

CQELChannel::~CQELChannel() = default;

void CQELChannel::SetChannelComponent(CAbstractComponent* component)
{
    // Storing the same link again is a no-op, so OnComponentChanged only sees real changes.
    if (component == m_component)
        return;
    CAbstractComponent* const oldComponent = m_component;
    m_component = component;
    OnComponentChanged(oldComponent);
}

void CQELChannel::PostRequest(CIORequest& request)
{
    EnsureArgument(m_requests.Push(request));
}

bool CQELChannel::IsConnected() const
{
    return m_ioThread->IsActive();
}

void CQELChannel::Connect()
{
    EnsureArgument(m_ioThread->Start());
}

void CQELChannel::Disconnect()
{
    m_ioThread->Stop();
    // This comes after Stop, so the IO thread cannot be collecting while the queue is emptied.
    DropQueuedRequests();
}

void CQELChannel::RequestDisconnect()
{
    m_ioThread->RequestStopWhileRunning();
}

void CQELChannel::OnComponentChanged(CAbstractComponent*)
{
}

void CQELChannel::ProcessIOOnce()
{
    CIORequestBatch batch(BatchListBlockSize);
    CollectBatch<CIORequest>(m_requests, m_ioBatchWait, m_ioBatchWindow,
                             [&](CIORequest& request) { batch.AddTail(request); });
    // An empty batch, such as a cycle in which nothing arrived, skips ProcessRequests.
    if (!batch.IsEmpty())
        ProcessRequests(batch);
}

CIOProcessingThread* CQELChannel::CreateIOThread()
{
    return new CIOProcessingThread(this);
}

void CQELChannel::ProcessRequests(CIORequestBatch& batch)
{
    // The name is fetched once per batch, since each step needs it for its error report.
    const std::string threadName = GetIOThreadName();
    for (POSITION position = batch.GetHeadPosition(); position != nullptr;)
    {
        // A disconnect waits for one request at most: the rest of the batch is dropped
        // as the queued requests are, their groups having gone with their servers.
        if (!m_ioThread->ShouldRun())
            return;
        CIORequest& request = batch.GetNext(position);
        const HRESULT result = RunSurvivingStep(threadName.c_str(), [&] { ProcessRequest(request); });
        if (FAILED(result))
            AnswerFailedRequest(request, result);
    }
}

CAbstractComponent& CQELChannel::GetLinkedComponent() const
{
    EnsureArgument(m_component != nullptr);
    return *m_component;
}

void CQELChannel::DeliverResponse(const CIOResponse& response)
{
    GetLinkedComponent().DeliverResponse(response);
}

void CQELChannel::AnswerFailedRequest(const CIORequest& request, HRESULT result)
{
    // The answer runs in its own surviving step. If DeliverResponse throws, for example because
    // there is no component link, the failure is reported and the batch loop still goes on.
    RunSurvivingStep(GetIOThreadName().c_str(), [&] {
        if (request.IsWrite())
            DeliverResponse(CIOResponse::AnswerToWrite(request, result));
        else
            DeliverResponse(CIOResponse::AnswerToRead(request, CVTQ(), result));
    });
}

std::string CQELChannel::GetIOThreadName()
{
    return m_ioThread->GetWorkerName();
}

void CQELChannel::OnNameChanged(const CString& oldName)
{
    CNamed::OnNameChanged(oldName);
    NameThreads();
}

void CQELChannel::NameThreads()
{
    m_ioThread->SetWorkerName(("Channel " + std::string(GetName()) + " IO").c_str());
}

void CQELChannel::DropQueuedRequests()
{
    CIORequest request;
    // Pops until Pop reports nothing left; each request taken is discarded without a response.
    while (m_requests.Pop(0, request))
    {
    }
}
