// Server commands: the server object's status and error texts, and a group's keep-alive.
//   status
//       GetStatus 0x... state=<n> groups=<n> bandwidth=<n> version=<a.b.c> start=<ISO>
//                 current=<ISO> update=<ISO> text=<vendor text to the end of the line>
//   errorstring <code> [lcid=0x800]     IOPCServer: GetErrorString 0x... text=<text>
//   commonerror <code>                  IOPCCommon: GetErrorString 0x... text=<text>
//   keepalive <group> [<ms>]
//       with <ms>: SetKeepAlive 0x... revised=<n>; then GetKeepAlive 0x... keepalive=<n>
#include "idl/OpcDa.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"
#include "tools/opcclient/OpcText.h"
#include "tools/opcclient/commands/OpcGroupKeepAlive.h"

namespace
{
using P = COpcArgumentParser;

// Builds the "text=" field from a wide string converted to UTF-8. A null pointer gives "text="
// with nothing after it, so the line keeps its shape when the server returns no string.
std::string Text(LPCWSTR text)
{
    return "text=" + (text ? COpcText::Utf8(text) : std::string());
}

void Status(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 0, "status");
    CComTaskMemPtr<OPCSERVERSTATUS> status;
    const HRESULT hr = session.Server()->GetStatus(&status);
    // A failed HRESULT and a success that returned no structure both print only the HRESULT. The
    // null check keeps the code from dereferencing a missing block.
    if (FAILED(hr) || !status.Get())
    {
        session.Result("GetStatus", hr);
        return;
    }
    const OPCSERVERSTATUS& s = *status.Get();
    // The vendor string is a task-memory block of its own, referenced from inside the status.
    // Giving it its own owner here matters because the status wrapper owns only the outer
    // structure.
    CComTaskMemPtr<WCHAR> vendor(s.szVendorInfo);
    // The vendor text goes last because it runs to the end of the line and may contain spaces, so
    // every field before it keeps a fixed position.
    session.Result("GetStatus", hr,
                   "state=" + std::to_string(s.dwServerState) + " groups=" + std::to_string(s.dwGroupCount) +
                       " bandwidth=" + std::to_string(s.dwBandWidth) + " version=" + std::to_string(s.wMajorVersion) +
                       "." + std::to_string(s.wMinorVersion) + "." + std::to_string(s.wBuildNumber) +
                       " start=" + COpcText::Time(s.ftStartTime) + " current=" + COpcText::Time(s.ftCurrentTime) +
                       " update=" + COpcText::Time(s.ftLastUpdateTime) + " " + Text(vendor.Get()));
}

void ErrorString(COpcSession& session, const COpcArguments& words)
{
    COpcArguments args = words;
    // The lcid option is removed from the copy before Require counts the words. For example,
    // "errorstring 5 lcid=0x409" counts as one positional argument. Without the option, 0x800 is
    // used.
    const LCID lcid = P::Number(P::TakeOption(args, "lcid").value_or("0x800"));
    P::Require(args, 1, "errorstring <code> [lcid=0x800]");
    CComTaskMemPtr<WCHAR> text;
    // The code is parsed as a number and reinterpreted as an HRESULT, so a code such as 0x80004005
    // is passed by its bit pattern.
    const HRESULT hr = session.Server()->GetErrorString(static_cast<HRESULT>(P::Number(args[0])), lcid, &text);
    session.Result("GetErrorString", hr, Text(text.Get()));
}

void CommonError(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 1, "commonerror <code>");
    CComPtr<IOPCCommon> common;
    // IOPCCommon is asked of the connection, not of the server pointer. A failure is printed as a
    // QueryInterface result naming the interface, and GetErrorString is not called.
    HRESULT hr = session.Connection().Query(IID_IOPCCommon, common);
    if (FAILED(hr))
    {
        session.Result("QueryInterface", hr, "iid=IOPCCommon");
        return;
    }
    CComTaskMemPtr<WCHAR> text;
    hr = common->GetErrorString(static_cast<HRESULT>(P::Number(args[0])), &text);
    session.Result("GetErrorString", hr, Text(text.Get()));
}

void KeepAlive(COpcSession& session, const COpcArguments& args)
{
    // Only one or two words are accepted; any other count throws the usage error instead of
    // returning quietly.
    if (args.size() != 1 && args.size() != 2)
        throw COpcUsageError{"usage: keepalive <group> [<ms>]"};
    COpcGroupKeepAlive keepAlive(session, args[0]);
    if (!keepAlive)
        return;
    // The keep-alive is set only when a time is given. Get always follows, so the rate the group
    // actually uses is printed after a change as well as on its own.
    if (args.size() == 2)
        keepAlive.Set(args[1]);
    keepAlive.Get();
}

// Each entry pairs the command word, the syntax line that help prints, and the handler that runs
// it.
const COpcCommand Commands[] = {
    {"status", "status", Status},
    {"errorstring", "errorstring <code> [lcid=0x800]", ErrorString},
    {"commonerror", "commonerror <code>", CommonError},
    {"keepalive", "keepalive <group> [<ms>]", KeepAlive},
};
const COpcCommandRegistration registration(Commands);
} // namespace
