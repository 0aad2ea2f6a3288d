// An order to a device channel to create, change or remove the scan-schedule entry of
// one leaf. A plain copyable value; the leaf is not owned.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CQELLeaf;

// Rate 0 removes the leaf's entry; ScanRateNone keeps the leaf scheduled but never due;
// any other rate is a period in milliseconds.
inline constexpr DWORD ScanRateRemove = 0;
inline constexpr DWORD ScanRateNone = 0xFFFFFFFF;

class CScanRequest : public virtual CObject
{
public:
    CScanRequest() = default;
    CScanRequest(CQELLeaf* leaf, DWORD rate) : m_leaf(leaf), m_rate(rate) {}
    CScanRequest(const CScanRequest& other) : CObject(other), m_leaf(other.m_leaf), m_rate(other.m_rate) {}
    CScanRequest& operator=(const CScanRequest& other)
    {
        Assign(other);
        return *this;
    }

    void Assign(const CScanRequest& other)
    {
        m_leaf = other.m_leaf;
        m_rate = other.m_rate;
    }

    CQELLeaf* GetLeaf() const { return m_leaf; }
    DWORD GetRate() const { return m_rate; }

private:
    CQELLeaf* m_leaf = nullptr;
    DWORD m_rate = ScanRateRemove;
};
