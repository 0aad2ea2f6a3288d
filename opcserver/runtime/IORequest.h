// One item of a transaction on its way to a channel: a read or a write of one leaf.
// The value, timestamp and quality to write are the request's own CVTQ part; a read
// carries a cleared one and write flags 0. A plain copyable value: queues hold their
// own copies. The leaf is not owned.
#pragma once

#include "opcserver/base/VTQ.h"

#include <windows.h>

class CQELLeaf;

// Bits of a write request's flags.
inline constexpr BYTE WriteFlagValueGiven = 0x01;
inline constexpr BYTE WriteFlagTimeStampGiven = 0x02;
inline constexpr BYTE WriteFlagQualityGiven = 0x04;

class CIORequest : public virtual CVTQ, public virtual CObject
{
public:
    CIORequest();
    // The value is copied; a failing copy throws its HRESULT and no request is made.
    CIORequest(DWORD transactionHandle, DWORD itemIndex, DWORD groupHandle, DWORD itemHandle, bool isWrite,
               CQELLeaf* leaf, const VARIANT& value, FILETIME timeStamp, WORD quality, BYTE writeFlags);
    CIORequest(const CIORequest& other);
    CIORequest& operator=(const CIORequest& other)
    {
        Assign(other);
        return *this;
    }

    // Every field; the value deeply, safe for assignment to itself.
    void Assign(const CIORequest& other);

    DWORD GetTransactionHandle() const { return m_transactionHandle; }
    DWORD GetItemIndex() const { return m_itemIndex; }
    DWORD GetGroupHandle() const { return m_groupHandle; }
    DWORD GetItemHandle() const { return m_itemHandle; }
    bool IsWrite() const { return m_isWrite; }
    CQELLeaf* GetLeaf() const { return m_leaf; }
    BYTE GetWriteFlags() const { return m_writeFlags; }

private:
    DWORD m_transactionHandle = 0;
    DWORD m_itemIndex = 0;
    DWORD m_groupHandle = 0;
    DWORD m_itemHandle = 0;
    bool m_isWrite = false;
    CQELLeaf* m_leaf = nullptr;
    BYTE m_writeFlags = 0;
};
