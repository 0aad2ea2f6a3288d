// One read, write or refresh of a group that goes through the channels: it checks the
// items named in the client's call, decides per item whether a read needs the device or
// the item's last value will do, sends one request per valid item to its leaf, gathers
// the responses and hands the group the per-item results.
//
// While it runs it is in the process-wide transaction-handle map under its handle,
// which its requests carry back. Start, CompleteRequest and Cancel hold the
// transaction's lock; Prepare and the result getters run before Start or after
// completion, on the thread that owns the transaction then.
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "opcserver/base/VTQ.h"
#include "platform/ComVariant.h"
#include "platform/Object.h"

#include "idl/OpcDa.h"

#include <windows.h>

#include <vector>

class CIOResponse;
class CQELGroup;
class CQELLeaf;

enum TransactionKind : int
{
    TransactionRead = 1,
    TransactionWrite = 2,
    TransactionRefresh = 3,
};

// A max age that never runs out: the item's last value always does.
inline constexpr DWORD MaxAgeNever = 0xFFFFFFFF;
// Per-item flags: the bits of a request's write flags, and the device decision.
inline constexpr BYTE TransactionFlagWriteMask = 0x07;
inline constexpr BYTE TransactionFlagNeedsDevice = 0x80;

class CQELTransaction : public virtual CObject
{
public:
    // What an asynchronous completion callback carries: the valid items in the order
    // of the call, the master results over all items.
    struct CResults
    {
        int kind = 0;
        DWORD clientTransactionID = 0;
        HRESULT masterQuality = S_OK;
        HRESULT masterError = S_OK;
        std::vector<OPCHANDLE> clientHandles;
        std::vector<CComVariant> values;
        std::vector<WORD> qualities;
        std::vector<FILETIME> timeStamps;
        std::vector<HRESULT> errors;

        DWORD Count() const { return static_cast<DWORD>(clientHandles.size()); }
    };

    explicit CQELTransaction(CQELGroup* group);
    // Requires that no request is outstanding.
    ~CQELTransaction() override;
    CQELTransaction(const CQELTransaction&) = delete;
    CQELTransaction& operator=(const CQELTransaction&) = delete;

    DWORD GetHandle() const { return m_handle; }
    void SetHandle(DWORD handle) { m_handle = handle; }
    DWORD GetClientTransactionID() const { return m_clientTransactionID; }
    void SetClientTransactionID(DWORD id) { m_clientTransactionID = id; }
    CQELGroup* GetGroup() const { return m_group; }
    HANDLE GetCompletionEvent() const { return m_completionEvent; }
    int GetKind() const { return m_kind; }
    bool IsWrite() const { return m_kind == TransactionWrite; }
    bool IsComplete();
    DWORD GetCount() const { return static_cast<DWORD>(m_items.size()); }
    // Per item: 0 when the item takes no part.
    DWORD GetItemServerHandle(DWORD index) const;
    DWORD GetItemClientHandle(DWORD index) const;
    BYTE GetItemFlags(DWORD index) const;

    HRESULT GetItemError(DWORD index) const;
    // The stored result converted to the item's requested type.
    void GetItemResult(DWORD index, CVTQ& vtq, HRESULT& error) const;
    void GetItemState(DWORD index, OPCITEMSTATE* state, HRESULT& error) const;
    // An item whose result cannot be had (its conversion raises, its value cannot be
    // copied) gets the failure as its error, not the whole callback.
    void GetResults(CResults& results) const;
    // S_FALSE when any item failed, over all items.
    HRESULT GetMasterError() const;
    // S_FALSE when any item's quality is not good, over all items.
    HRESULT GetMasterQuality() const;

    // Operations in slot order.
    // false when nothing was outstanding (already complete or cancelled).
    virtual bool Cancel();
    // Sends the requests; true when none is outstanding afterwards. A leaf that cannot
    // take its request raises CInvalidArgException before any request is sent.
    virtual bool Start(HANDLE completionEvent);
    // maxAges, values and vqts may each be NULL. A value that cannot be copied makes
    // that item's error E_OUTOFMEMORY; it takes no part.
    virtual void Prepare(int kind, DWORD maxAge, DWORD count, const OPCHANDLE* serverHandles, const DWORD* maxAges,
                         const VARIANT* values, const OPCITEMVQT* vqts);
    // Stores one answer; true when the transaction has become complete.
    virtual bool CompleteRequest(const CIOResponse& response);

private:
    struct CItemRecord
    {
        DWORD serverHandle = 0;
        DWORD clientHandle = 0;
        VARTYPE requestedType = VT_EMPTY;
        CQELLeaf* leaf = nullptr;
        HRESULT error = S_OK;
        CComVariant value;
        FILETIME timeStamp{};
        WORD quality = 0;
        BYTE flags = 0;
    };

    void PrepareItem(CItemRecord& record, DWORD serverHandle, DWORD maxAge, LONGLONG now, const VARIANT* value,
                     const OPCITEMVQT* vqt);
    const CItemRecord& ItemAt(DWORD index) const;

    CQELGroup* m_group;
    DWORD m_handle = 0;
    DWORD m_clientTransactionID = 0;
    int m_kind = 0;
    std::vector<CItemRecord> m_items;
    DWORD m_outstanding = 0;
    HANDLE m_completionEvent = nullptr;
    CSynCriticalSection m_lock;
};
