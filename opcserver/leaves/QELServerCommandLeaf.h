// The leaf "Command": a text written to it commands the server. Three texts are known,
// whole and in any letter case: "REQUESTSHUTDOWN()" asks every client to shut down,
// "SETSERVERSTATE(1)" and "SETSERVERSTATE(2)" set the OPC server state to running and
// failed. Any other text does nothing; no part of a client's text goes further. Reads
// are the leaf's (the cache), which a command never touches.
#pragma once

#include "opcserver/runtime/QELLeaf.h"

inline constexpr char ServerCommandLeafName[] = "Command";
inline constexpr char ShutdownCommandReason[] = "RequestShutdown() command issued";
// How long a shutdown command waits for the component to take an earlier request.
inline constexpr DWORD ShutdownCommandWait = 5000;

class CQELServerCommandLeaf : public CQELLeaf
{
public:
    CQELServerCommandLeaf();

    // Requires the value-given flag, a VT_BSTR value and the component. S_OK, also for
    // an unknown text; E_FAIL when a shutdown request could not be handed over in time.
    void WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result) override;
};
