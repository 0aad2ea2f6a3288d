// An OPCSERVERSTATUS that owns its vendor text.
#pragma once

#include "idl/OpcDa.h"
#include "platform/Object.h"

class COPCServerStatus : public virtual CObject
{
public:
    // Initialised: times 0, state 0, band width 0xFFFFFFFF, no vendor text.
    COPCServerStatus();
    // Deep copies; a failed text allocation raises CMemoryException.
    explicit COPCServerStatus(const OPCSERVERSTATUS& status);
    COPCServerStatus(const COPCServerStatus& other);
    ~COPCServerStatus() override;
    COPCServerStatus& operator=(const COPCServerStatus& other);

    // A deep copy; returns the text allocation's result.
    HRESULT Assign(const OPCSERVERSTATUS& status);
    bool operator==(const COPCServerStatus& other) const;
    bool operator!=(const COPCServerStatus& other) const { return !(*this == other); }

    const OPCSERVERSTATUS& GetStatus() const { return m_status; }

private:
    OPCSERVERSTATUS m_status;
};
