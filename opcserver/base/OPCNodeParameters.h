// The item ID of a node as a value with a change hook.
#pragma once

#include "platform/Object.h"
#include "platform/String.h"

class COPCNodeParameters : public virtual CObject
{
public:
    COPCNodeParameters() = default;
    // A value below 0x10000 names a string resource; NULL gives an empty ID.
    explicit COPCNodeParameters(LPCSTR itemID);
    COPCNodeParameters(const COPCNodeParameters& other);
    ~COPCNodeParameters() override = default;

    // Runs OnItemIDChanged when the ID differs (case-sensitively).
    COPCNodeParameters& operator=(const COPCNodeParameters& other);

    const CString& GetItemID() const { return m_itemID; }
    void SetItemID(const CString& itemID);

protected:
    virtual void OnItemIDChanged(const CString& /*previous*/) {}

private:
    CString m_itemID;
};
