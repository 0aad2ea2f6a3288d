// The client-settable parameters of an item: its ID (node part), access path and
// requested data type, each with a change hook that receives the previous value.
#pragma once

#include <wtypes.h>

#include "opcserver/base/OPCNodeParameters.h"

class COPCItemParameters : public COPCNodeParameters
{
public:
    COPCItemParameters() = default;
    // Texts: a value below 0x10000 names a string resource; NULL gives an empty text.
    COPCItemParameters(LPCSTR itemID, LPCSTR accessPath, VARTYPE requestedDataType);
    COPCItemParameters(const COPCItemParameters& other);
    ~COPCItemParameters() override = default;

    // Item ID, then access path (case-sensitive), then requested data type.
    COPCItemParameters& operator=(const COPCItemParameters& other);

    const CString& GetAccessPath() const { return m_accessPath; }
    VARTYPE GetRequestedDataType() const { return m_requestedDataType; }
    void SetAccessPath(const CString& accessPath);
    void SetRequestedDataType(VARTYPE type);

protected:
    virtual void OnAccessPathChanged(const CString& /*previous*/) {}
    virtual void OnRequestedDataTypeChanged(VARTYPE /*previous*/) {}

private:
    CString m_accessPath;
    VARTYPE m_requestedDataType = VT_EMPTY;
};
