/*
 * Holds one IOPCGroupStateMgt2 of a labelled group, queried once at construction. Set and Get each
 * make one keep-alive call and print its HRESULT with the milliseconds the server returned; both
 * need a non-empty object, which operator bool reports.
 */
#include "tools/opcclient/commands/OpcGroupKeepAlive.h"

#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"

COpcGroupKeepAlive::COpcGroupKeepAlive(COpcSession& session, const std::string& label)
    : m_session(session),
      m_state(session.GroupInterface<IOPCGroupStateMgt2>(label, IID_IOPCGroupStateMgt2, "IOPCGroupStateMgt2"))
{
}

void COpcGroupKeepAlive::Set(const std::string& milliseconds)
{
    DWORD revised = 0;
    // The text is parsed before the call, so a bad number fails before the server is reached.
    const HRESULT hr = m_state->SetKeepAlive(COpcArgumentParser::Number(milliseconds), &revised);
    m_session.Result("SetKeepAlive", hr, "revised=" + std::to_string(revised));
}

void COpcGroupKeepAlive::Get()
{
    DWORD keepAlive = 0;
    const HRESULT hr = m_state->GetKeepAlive(&keepAlive);
    m_session.Result("GetKeepAlive", hr, "keepalive=" + std::to_string(keepAlive));
}
