// Synchronous IO: IOPCSyncIO and IOPCSyncIO2 of a group. Values are "<type>:<text>"
// (see COpcArgumentParser::Value).
//   read <group> <cache|device|source number> <item>...
//       Read 0x...; item <i> 0x... client=<c> quality=0x.. time=<ISO> vt=<n> value=<text>
//   readmaxage <group> <max age ms> <item>...
//       ReadMaxAge 0x...; item <i> 0x... quality=0x.. time=<ISO> vt=<n> value=<text>
//   write <group> <item> <value> [<item> <value>...]
//       Write 0x...; item <i> 0x...
//   writevqt <group> <item> <value> <quality|-> <time|-> [...]
//       WriteVQT 0x...; item <i> 0x...   ("-" leaves the quality or time unspecified)
#include "idl/OpcDa.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"
#include "tools/opcclient/OpcText.h"
#include "tools/opcclient/commands/OpcWriteList.h"

namespace
{
using P = COpcArgumentParser;

void Read(COpcSession& session, const COpcArguments& args)
{
    // The group name and data source come first; item names, if any, follow from the third word
    // on.
    P::Require(args, 2, "read <group> <cache|device|source> <item>...");
    const OPCDATASOURCE source = P::DataSource(args[1]);
    // Item names are turned into server handles in argument order, so result i of the read belongs
    // to the i-th item word.
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 2, args.end());
    // When the group does not offer IOPCSyncIO, the helper gives an empty pointer and the command
    // ends here.
    CComPtr<IOPCSyncIO> io = session.GroupInterface<IOPCSyncIO>(args[0], IID_IOPCSyncIO, "IOPCSyncIO");
    if (!io)
        return;
    OPCITEMSTATE* rawStates = nullptr;
    HRESULT* rawErrors = nullptr;
    const HRESULT hr = io->Read(source, static_cast<DWORD>(handles.size()), handles.data(), &rawStates, &rawErrors);
    // Both output blocks are wrapped straight after the call, before any early return, so they are
    // owned whatever the result was.
    CComTaskMemPtr<OPCITEMSTATE> states(rawStates);
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    session.Result("Read", hr);
    // Per-item lines are printed only when the call succeeded and both arrays came back. Each item
    // then carries its own error code.
    if (FAILED(hr) || !states.Get() || !errors.Get())
        return;
    for (size_t i = 0; i < handles.size(); ++i)
    {
        // The states are indexed up to handles.size(), the count that was passed to Read.
        OPCITEMSTATE& state = states.Get()[i];
        session.Item(i, errors.Get()[i],
                     "client=" + std::to_string(state.hClient) + " " +
                         COpcText::Sample(state.wQuality, state.ftTimeStamp, state.vDataValue));
        // Each value is cleared after it has been printed, because the array's owner frees only
        // the array block and not what each VARIANT points to.
        VariantClear(&state.vDataValue);
    }
}

void ReadMaxAge(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "readmaxage <group> <max age ms> <item>...");
    // One max age is given for the whole command, but ReadMaxAge takes one per item. The vector
    // therefore repeats it handles.size() times; for example, three items and 500 give {500, 500,
    // 500}.
    const DWORD maxAge = P::Number(args[1]);
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 2, args.end());
    std::vector<DWORD> maxAges(handles.size(), maxAge);
    CComPtr<IOPCSyncIO2> io = session.GroupInterface<IOPCSyncIO2>(args[0], IID_IOPCSyncIO2, "IOPCSyncIO2");
    if (!io)
        return;
    VARIANT* rawValues = nullptr;
    WORD* rawQualities = nullptr;
    FILETIME* rawTimes = nullptr;
    HRESULT* rawErrors = nullptr;
    const HRESULT hr = io->ReadMaxAge(static_cast<DWORD>(handles.size()), handles.data(), maxAges.data(), &rawValues,
                                      &rawQualities, &rawTimes, &rawErrors);
    // The four raw arrays go to the session helper together with the item count it needs to index
    // them.
    session.ResultWithSamples("ReadMaxAge", hr, handles.size(), rawValues, rawQualities, rawTimes, rawErrors);
}

void Write(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 3, "write <group> <item> <type:value> [<item> <type:value>...]");
    // The pairs are parsed from argument 1 on, after the group name, into handles and VARIANTs.
    // The list lives until the end of the function, so the pointers handed to Write stay valid for
    // the whole call.
    COpcWriteList list = COpcWriteList::Values(session, args, 1, "write");
    CComPtr<IOPCSyncIO> io = session.GroupInterface<IOPCSyncIO>(args[0], IID_IOPCSyncIO, "IOPCSyncIO");
    if (!io)
        return;
    HRESULT* errors = nullptr;
    const HRESULT hr = io->Write(list.Count(), list.Handles(), list.Values(), &errors);
    // The per-item errors are printed against the item count given to Write.
    session.ResultWithErrors("Write", hr, errors, list.Count());
}

void WriteVQT(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 5, "writevqt <group> <item> <type:value> <quality|-> <time|-> [...]");
    // Each item takes four words here: item, value, quality and time. A "-" leaves that quality or
    // time unspecified.
    COpcWriteList list = COpcWriteList::Samples(session, args, 1, "writevqt");
    CComPtr<IOPCSyncIO2> io = session.GroupInterface<IOPCSyncIO2>(args[0], IID_IOPCSyncIO2, "IOPCSyncIO2");
    if (!io)
        return;
    HRESULT* errors = nullptr;
    const HRESULT hr = io->WriteVQT(list.Count(), list.Handles(), list.Samples(), &errors);
    session.ResultWithErrors("WriteVQT", hr, errors, list.Count());
}

// Each entry pairs the command word, the syntax line that help prints, and the handler that runs
// it.
const COpcCommand Commands[] = {
    {"read", "read <group> <cache|device|source> <item>...", Read},
    {"readmaxage", "readmaxage <group> <max age ms> <item>...", ReadMaxAge},
    {"write", "write <group> <item> <type:value> [<item> <type:value>...]", Write},
    {"writevqt", "writevqt <group> <item> <type:value> <quality|-> <time|-> [...]", WriteVQT},
};
const COpcCommandRegistration registration(Commands);
} // namespace
