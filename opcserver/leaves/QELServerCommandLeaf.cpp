/*
 * Matches a written text against three fixed commands and hands a match to the leaf's component.
 * Any other text leaves the result at S_OK and changes nothing.
 */
#include "opcserver/leaves/QELServerCommandLeaf.h"

#include "idl/OpcDa.h"
#include "opcserver/runtime/IORequest.h"
#include "opcserver/runtime/QELComponentBase.h"
#include "platform/InvalidArgException.h"

#include <cstring>

namespace
{
constexpr char RequestShutdownCommand[] = "REQUESTSHUTDOWN()";
constexpr char SetRunningCommand[] = "SETSERVERSTATE(1)";
constexpr char SetFailedCommand[] = "SETSERVERSTATE(2)";

// The whole text, embedded NULs included, equals the command when ASCII letters are
// compared without case; no other character folds, so nothing else can pass for it.
bool IsCommand(BSTR text, const char* command)
{
    const UINT length = SysStringLen(text);
    // Comparing lengths first keeps command[i] within the command's characters in the loop below,
    // and rejects longer or shorter texts at once.
    if (length != std::strlen(command))
        return false;
    for (UINT i = 0; i < length; ++i)
    {
        WCHAR c = text[i];
        if (c >= L'a' && c <= L'z')
            c = static_cast<WCHAR>(c - L'a' + L'A');
        // Casting through unsigned char compares the command byte with the WCHAR by code value.
        // For example, "setserverstate(1)" folds to "SETSERVERSTATE(1)" and matches.
        if (c != static_cast<unsigned char>(command[i]))
            return false;
    }
    return true;
}
}

CQELServerCommandLeaf::CQELServerCommandLeaf() : CQELLeaf(ServerCommandLeafName)
{
    SetCanonicalDataType(VT_BSTR);
}

void CQELServerCommandLeaf::WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result)
{
    EnsureArgument((writeFlags & WriteFlagValueGiven) != 0);
    const VARIANT& value = vtq.GetValue();
    EnsureArgument(value.vt == VT_BSTR);
    // A leaf with no component is rejected before any text is matched.
    CQELComponentBase* const component = GetComponent();
    EnsureArgument(component != nullptr);
    // S_OK stands for both state changes and for unknown texts; only a shutdown request that
    // TryRequestShutdown refuses turns it into E_FAIL.
    result = S_OK;
    if (IsCommand(value.bstrVal, RequestShutdownCommand))
    {
        if (!component->TryRequestShutdown(ShutdownCommandReason, ShutdownCommandWait))
            result = E_FAIL;
    }
    else if (IsCommand(value.bstrVal, SetRunningCommand))
        component->SetServerState(OPC_STATUS_RUNNING);
    else if (IsCommand(value.bstrVal, SetFailedCommand))
        component->SetServerState(OPC_STATUS_FAILED);
}
