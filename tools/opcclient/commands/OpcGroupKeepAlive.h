// The keep-alive of a group through IOPCGroupStateMgt2, as setkeepalive, getkeepalive
// and keepalive print it.
#pragma once

#include "idl/OpcDa.h"
#include "platform/ComPtr.h"

#include <string>

class COpcSession;

class COpcGroupKeepAlive
{
public:
    // On failure prints "QueryInterface 0x... iid=IOPCGroupStateMgt2" and stays empty.
    COpcGroupKeepAlive(COpcSession& session, const std::string& label);
    explicit operator bool() const { return m_state != nullptr; }

    // "SetKeepAlive 0x... revised=<ms>"
    void Set(const std::string& milliseconds);
    // "GetKeepAlive 0x... keepalive=<ms>"
    void Get();

private:
    COpcSession& m_session;
    CComPtr<IOPCGroupStateMgt2> m_state;
};
