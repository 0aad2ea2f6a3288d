/*
 * Builds and copies requests; value, timestamp and quality live in the virtual CVTQ base, while
 * the routing fields and the leaf pointer are copied as they are.
 */
#include "opcserver/runtime/IORequest.h"

CIORequest::CIORequest() = default;

CIORequest::CIORequest(DWORD transactionHandle, DWORD itemIndex, DWORD groupHandle, DWORD itemHandle, bool isWrite,
                       CQELLeaf* leaf, const VARIANT& value, FILETIME timeStamp, WORD quality, BYTE writeFlags)
    : CVTQ(value, timeStamp, quality),
      m_transactionHandle(transactionHandle),
      m_itemIndex(itemIndex),
      m_groupHandle(groupHandle),
      m_itemHandle(itemHandle),
      m_isWrite(isWrite),
      m_leaf(leaf),
      m_writeFlags(writeFlags)
{
}

// Virtual bases must be named here, or they would be default-constructed and the copy would lose
// its value.
CIORequest::CIORequest(const CIORequest& other)
    : CObject(other),
      CVTQ(other),
      m_transactionHandle(other.m_transactionHandle),
      m_itemIndex(other.m_itemIndex),
      m_groupHandle(other.m_groupHandle),
      m_itemHandle(other.m_itemHandle),
      m_isWrite(other.m_isWrite),
      m_leaf(other.m_leaf),
      m_writeFlags(other.m_writeFlags)
{
}

// Value first: if CVTQ::Assign throws, the routing fields keep their old values.
void CIORequest::Assign(const CIORequest& other)
{
    CVTQ::Assign(other);
    m_transactionHandle = other.m_transactionHandle;
    m_itemIndex = other.m_itemIndex;
    m_groupHandle = other.m_groupHandle;
    m_itemHandle = other.m_itemHandle;
    m_isWrite = other.m_isWrite;
    m_leaf = other.m_leaf;
    m_writeFlags = other.m_writeFlags;
}
