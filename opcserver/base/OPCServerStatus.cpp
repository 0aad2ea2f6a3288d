/*
 * Owns an OPCSERVERSTATUS and its vendor text. Every constructor initialises the structure before
 * copying into it, copies and assignment deep-copy through CopyOPCSERVERSTATUS, and the destructor
 * frees the text. Any failed copy in a constructor or assignment raises a memory exception,
 * whatever its HRESULT.
 */
#include "opcserver/base/OPCServerStatus.h"

#include "opcserver/base/OPCUtils.h"
#include "platform/MemoryException.h"

COPCServerStatus::COPCServerStatus()
{
    InitOPCSERVERSTATUS(&m_status);
}

COPCServerStatus::COPCServerStatus(const OPCSERVERSTATUS& status)
{
    InitOPCSERVERSTATUS(&m_status);
    if (FAILED(Assign(status)))
        ThrowMemoryException();
}

COPCServerStatus::COPCServerStatus(const COPCServerStatus& other) : COPCServerStatus(other.m_status)
{
}

COPCServerStatus::~COPCServerStatus()
{
    ClearOPCSERVERSTATUS(&m_status);
}

COPCServerStatus& COPCServerStatus::operator=(const COPCServerStatus& other)
{
    // Self-assignment works, because the copy reads the vendor text before freeing the old one.
    if (FAILED(Assign(other.m_status)))
        ThrowMemoryException();
    return *this;
}

HRESULT COPCServerStatus::Assign(const OPCSERVERSTATUS& status)
{
    return CopyOPCSERVERSTATUS(status, &m_status);
}

bool COPCServerStatus::operator==(const COPCServerStatus& other) const
{
    return IsEqualOPCSERVERSTATUS(m_status, other.m_status);
}
