// Subscriptions and asynchronous IO of a group: data-callback sinks (IConnectionPoint),
// IOPCAsyncIO2/3, IOPCItemDeadbandMgt and the keep-alive of IOPCGroupStateMgt2.
// A sink keeps what arrives; `callbacks` prints it. Values are "<type>:<text>".
//   advise <group> [delay=<ms each callback blocks>] [sink=shutdown]
//       Advise 0x... cookie=<n>; sink=shutdown offers an IOPCShutdown sink instead
//   findpoint <group> <interface>                          FindConnectionPoint 0x...
//   query <group> <interface>                              QueryInterface 0x... iid=<name>
//   unadvise <group> <cookie>                              Unadvise 0x...
//   callbacks <group> [cookie=<first sink>] [count=1] [wait=2000]
//       the callbacks that arrived (waiting for count of them at most wait ms), each
//       callback 0x<master error> method=<On...> transid=<n> group=<h> quality=0x<master quality> count=<n> arrival=<ISO>
//       item <i> 0x<error> client=<c> quality=0x.. time=<ISO> vt=<n> value=<text>
//   aread <group> <transid> <item>...                      Read 0x... cancel=<id>; item <i> 0x...
//   areadmaxage <group> <transid> <max age> <item>...      ReadMaxAge 0x... cancel=<id>; item lines
//   awrite <group> <transid> <item> <value> [...]          Write 0x... cancel=<id>; item lines
//   awritevqt <group> <transid> <item> <value> <quality|-> <time|-> [...]
//   refresh2 <group> <cache|device|n> <transid>             Refresh2 0x... cancel=<id>
//   refreshmaxage <group> <max age> <transid>              RefreshMaxAge 0x... cancel=<id>
//   cancel2 <group> <cancel id>                            Cancel2 0x...
//   setenable <group> <0|1>   getenable <group>            SetEnable 0x... / GetEnable 0x... enable=<0|1>
//   setkeepalive <group> <ms>  getkeepalive <group>        SetKeepAlive 0x... revised=<ms> / GetKeepAlive ...
//   setdeadband <group> <percent> <item>...                SetItemDeadband 0x...; item lines
//   getdeadband <group> <item>...                          GetItemDeadband 0x...; item <i> 0x... deadband=<x>
//   cleardeadband <group> <item>...                        ClearItemDeadband 0x...; item lines
#include "idl/OpcDa.h"
#include "platform/ComObject.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcDataSink.h"
#include "tools/opcclient/OpcShutdownSink.h"
#include "tools/opcclient/OpcSession.h"
#include "tools/opcclient/OpcText.h"
#include "tools/opcclient/commands/OpcGroupKeepAlive.h"
#include "tools/opcclient/commands/OpcWriteList.h"

#include <strings.h>

#include <cstdio>
#include <map>

namespace
{
using P = COpcArgumentParser;

// One advised data sink. cookie is what the connection point returned, and unadvise and callbacks
// cookie= match against it. holder is a counted reference that keeps the object alive. sink is a
// plain pointer used for SetDelay and Take, usable only while holder holds its reference.
struct CAdvisedSink
{
    DWORD cookie = 0;
    CComPtr<IUnknown> holder;
    COpcDataSink* sink = nullptr;
};

// The sinks this session advised, by group label, in the order they were advised. Kept
// to the end of the process: a sink must outlive the server's last callback.
std::map<std::string, std::vector<CAdvisedSink>>& Sinks()
{
    // Allocated once and never deleted, so the map and every sink it references stay alive until
    // the process ends; operator[] on a label not yet seen adds an empty vector rather than
    // failing.
    static auto* sinks = new std::map<std::string, std::vector<CAdvisedSink>>;
    return *sinks;
}

// Formats value as upper-case hex after "0x", zero-padded to width digits, e.g. Hex(31, 8) gives
// "0x0000001F".
std::string Hex(unsigned long value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", width, value);
    return text;
}

// Finds the group's IOPCDataCallback connection point. It returns a null pointer when the group
// lacks IConnectionPointContainer or when FindConnectionPoint fails, and prints the failed result
// in the second case, so callers only need to test for null.
CComPtr<IConnectionPoint> DataPoint(COpcSession& session, const std::string& label)
{
    CComPtr<IConnectionPointContainer> container = session.GroupInterface<IConnectionPointContainer>(
        label, IID_IConnectionPointContainer, "IConnectionPointContainer");
    CComPtr<IConnectionPoint> point;
    if (!container)
        return point;
    const HRESULT hr = container->FindConnectionPoint(IID_IOPCDataCallback, &point);
    if (FAILED(hr))
        session.Result("FindConnectionPoint", hr);
    return point;
}

// Offers an IOPCShutdown sink, which a data connection point must refuse; it is not kept.
void AdviseShutdownSink(COpcSession& session, IConnectionPoint* point)
{
    CComObject<COpcShutdownSink>* sink = nullptr;
    HRESULT hr = CComObject<COpcShutdownSink>::CreateInstance(&sink);
    if (FAILED(hr))
        return session.Result("CreateInstance", hr);
    // holder is the only reference this function keeps; it is dropped on return whether or not
    // Advise succeeded.
    CComPtr<IUnknown> holder(sink->GetUnknown());
    DWORD cookie = 0;
    hr = point->Advise(holder, &cookie);
    // The cookie is printed even on failure, showing whatever Advise left in it after starting
    // from 0.
    session.Result("Advise", hr, "cookie=" + std::to_string(cookie));
}

void Advise(COpcSession& session, const COpcArguments& input)
{
    // Options are taken out of a copy so that Require counts only positional words: "advise g1
    // delay=50" leaves one argument.
    COpcArguments args = input;
    const auto delay = P::TakeOption(args, "delay");
    const auto kind = P::TakeOption(args, "sink");
    P::Require(args, 1, "advise <group> [delay=ms] [sink=shutdown]");
    // The sink= value is checked, ignoring case, before the server is contacted, so a wrong value
    // costs no COM call.
    if (kind && strcasecmp(kind->c_str(), "shutdown") != 0)
        throw COpcUsageError{"sink= takes shutdown, not " + *kind};
    CComPtr<IConnectionPoint> point = DataPoint(session, args[0]);
    if (!point)
        return;
    // A shutdown sink is never recorded in Sinks(), so callbacks cannot find it.
    if (kind)
        return AdviseShutdownSink(session, point);
    CComObject<COpcDataSink>* sink = nullptr;
    HRESULT hr = CComObject<COpcDataSink>::CreateInstance(&sink);
    if (FAILED(hr))
        return session.Result("CreateInstance", hr);
    CAdvisedSink advised;
    // holder takes a counted reference right after creation, keeping the object alive whatever
    // Advise does with its own references.
    advised.holder = sink->GetUnknown();
    advised.sink = sink;
    // The delay is set before Advise so that even the first callback the server sends is slowed.
    if (delay)
        sink->SetDelay(P::Number(*delay));
    hr = point->Advise(sink->GetUnknown(), &advised.cookie);
    session.Result("Advise", hr, "cookie=" + std::to_string(advised.cookie));
    // Only a successful advise is recorded, appended after earlier sinks of the same group;
    // callbacks without cookie= then uses the first one.
    if (SUCCEEDED(hr))
        Sinks()[args[0]].push_back(advised);
}

void FindPoint(COpcSession& session, const COpcArguments& args)
{
    // Asks the container for any named interface, not only the data callback; the returned point
    // is released at once, so only the result code is printed.
    P::Require(args, 2, "findpoint <group> <interface>");
    const IID iid = P::Interface(args[1]);
    CComPtr<IConnectionPointContainer> container = session.GroupInterface<IConnectionPointContainer>(
        args[0], IID_IConnectionPointContainer, "IConnectionPointContainer");
    if (!container)
        return;
    CComPtr<IConnectionPoint> point;
    session.Result("FindConnectionPoint", container->FindConnectionPoint(iid, &point));
}

void Query(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "query <group> <interface>");
    CComPtr<IUnknown> found;
    // Queries the group object itself; the interface found is released on return and only the
    // result is shown.
    const HRESULT hr = session.Group(args[0]).object.QueryInterface(P::Interface(args[1]), &found);
    session.Result("QueryInterface", hr, "iid=" + args[1]);
}

void Unadvise(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "unadvise <group> <cookie>");
    // The cookie is parsed before the server is contacted.
    const DWORD cookie = P::Number(args[1]);
    CComPtr<IConnectionPoint> point = DataPoint(session, args[0]);
    if (!point)
        return;
    const HRESULT hr = point->Unadvise(cookie);
    session.Result("Unadvise", hr);
    // The local record is removed only when the server accepted Unadvise, and only the first entry
    // with that cookie; removing it drops this session's holder reference.
    auto& sinks = Sinks()[args[0]];
    for (auto it = sinks.begin(); SUCCEEDED(hr) && it != sinks.end(); ++it)
        if (it->cookie == cookie)
        {
            sinks.erase(it);
            break;
        }
}

void Callbacks(COpcSession& session, const COpcArguments& input)
{
    COpcArguments args = input;
    // All three options are removed before Require, so only the group label counts as a positional
    // argument.
    const auto cookie = P::TakeOption(args, "cookie");
    const auto count = P::TakeOption(args, "count");
    const auto wait = P::TakeOption(args, "wait");
    P::Require(args, 1, "callbacks <group> [cookie=] [count=1] [wait=2000]");
    auto& sinks = Sinks()[args[0]];
    COpcDataSink* sink = nullptr;
    // Without cookie= the first sink advised on the group is chosen; with it, the first whose
    // cookie matches, e.g. cookie=3 picks the sink whose Advise returned 3.
    for (const CAdvisedSink& advised : sinks)
        if (!cookie || advised.cookie == P::Number(*cookie))
        {
            sink = advised.sink;
            break;
        }
    // An empty group entry or an unmatched cookie is a usage error rather than a result line.
    if (sink == nullptr)
        throw COpcUsageError{"no sink advised on " + args[0]};
    // Takes up to count records, waiting at most wait milliseconds; the defaults are one record
    // and 2000 ms.
    const auto records = sink->Take(count ? P::Number(*count) : 1, wait ? P::Number(*wait) : 2000);
    for (const COpcCallbackRecord& record : records)
    {
        // One header line per callback, then one item line per client handle; errors, qualities,
        // timestamps and values are read with the same index i as clientHandles.
        session.Line("callback " + Hex(static_cast<unsigned long>(record.masterError), 8) + " method=" + record.method +
                     " transid=" + std::to_string(record.transactionID) + " group=" + std::to_string(record.group) +
                     " quality=" + Hex(static_cast<unsigned long>(record.masterQuality), 8) +
                     " count=" + std::to_string(record.clientHandles.size()) + " arrival=" + COpcText::Time(record.arrival));
        for (size_t i = 0; i < record.clientHandles.size(); ++i)
            session.Item(i, record.errors[i],
                         "client=" + std::to_string(record.clientHandles[i]) + " " +
                             COpcText::Sample(record.qualities[i], record.timeStamps[i], record.values[i]));
    }
}

// The call's record with its cancel ID, then one line per item unless it failed.
void AsyncResult(COpcSession& session, const char* method, HRESULT hr, DWORD cancel, HRESULT* rawErrors, size_t count)
{
    // Wraps the server-allocated array at once so it is freed on every path, including the early
    // return after a failed call.
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    session.Result(method, hr, "cancel=" + std::to_string(cancel));
    // Per-item lines appear only when the call succeeded and the server returned an array, whose
    // length is taken from the caller's count.
    if (FAILED(hr) || !errors.Get())
        return;
    for (size_t i = 0; i < count; ++i)
        session.Item(i, errors.Get()[i]);
}

// Every asynchronous command goes through IOPCAsyncIO3 queried from the group; on a null return
// the callers end without printing anything further.
CComPtr<IOPCAsyncIO3> AsyncIO(COpcSession& session, const std::string& label)
{
    return session.GroupInterface<IOPCAsyncIO3>(label, IID_IOPCAsyncIO3, "IOPCAsyncIO3");
}

void AsyncRead(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 3, "aread <group> <transid> <item>...");
    // Item names start at the third word; the transaction ID in args[1] is parsed inside the Read
    // call.
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 2, args.end());
    CComPtr<IOPCAsyncIO3> io = AsyncIO(session, args[0]);
    if (!io)
        return;
    DWORD cancel = 0;
    HRESULT* errors = nullptr;
    // The count sent is the number of resolved handles, and AsyncResult prints that many item
    // lines.
    const HRESULT hr = io->Read(static_cast<DWORD>(handles.size()), handles.data(), P::Number(args[1]), &cancel, &errors);
    AsyncResult(session, "Read", hr, cancel, errors, handles.size());
}

void AsyncReadMaxAge(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 4, "areadmaxage <group> <transid> <max age> <item>...");
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 3, args.end());
    // The one max age given is repeated for each item: "areadmaxage g 7 1000 a b" sends handles
    // for a and b with max ages {1000, 1000}.
    std::vector<DWORD> maxAges(handles.size(), P::Number(args[2]));
    CComPtr<IOPCAsyncIO3> io = AsyncIO(session, args[0]);
    if (!io)
        return;
    DWORD cancel = 0;
    HRESULT* errors = nullptr;
    const HRESULT hr = io->ReadMaxAge(static_cast<DWORD>(handles.size()), handles.data(), maxAges.data(),
                                      P::Number(args[1]), &cancel, &errors);
    AsyncResult(session, "ReadMaxAge", hr, cancel, errors, handles.size());
}

void AsyncWrite(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 4, "awrite <group> <transid> <item> <type:value> [...]");
    // Item and value words begin at index 2; the write list supplies the count, handles and values
    // passed to Write.
    COpcWriteList list = COpcWriteList::Values(session, args, 2, "awrite");
    CComPtr<IOPCAsyncIO3> io = AsyncIO(session, args[0]);
    if (!io)
        return;
    DWORD cancel = 0;
    HRESULT* errors = nullptr;
    const HRESULT hr = io->Write(list.Count(), list.Handles(), list.Values(), P::Number(args[1]), &cancel, &errors);
    AsyncResult(session, "Write", hr, cancel, errors, list.Count());
}

void AsyncWriteVQT(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 6, "awritevqt <group> <transid> <item> <type:value> <quality|-> <time|-> [...]");
    // Each item takes four words here: name, value, quality or "-", and time or "-"; the list
    // supplies the matching samples.
    COpcWriteList list = COpcWriteList::Samples(session, args, 2, "awritevqt");
    CComPtr<IOPCAsyncIO3> io = AsyncIO(session, args[0]);
    if (!io)
        return;
    DWORD cancel = 0;
    HRESULT* errors = nullptr;
    const HRESULT hr =
        io->WriteVQT(list.Count(), list.Handles(), list.Samples(), P::Number(args[1]), &cancel, &errors);
    AsyncResult(session, "WriteVQT", hr, cancel, errors, list.Count());
}

void Refresh2(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 3, "refresh2 <group> <cache|device|n> <transid>");
    // The data source word is parsed before the interface is queried.
    const OPCDATASOURCE source = P::DataSource(args[1]);
    CComPtr<IOPCAsyncIO3> io = AsyncIO(session, args[0]);
    if (!io)
        return;
    DWORD cancel = 0;
    // Refresh2 names no items, so only the cancel ID is printed; the refreshed values arrive later
    // through an advised data sink and are read with callbacks.
    const HRESULT hr = io->Refresh2(source, P::Number(args[2]), &cancel);
    session.Result("Refresh2", hr, "cancel=" + std::to_string(cancel));
}

void RefreshMaxAge(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 3, "refreshmaxage <group> <max age> <transid>");
    CComPtr<IOPCAsyncIO3> io = AsyncIO(session, args[0]);
    if (!io)
        return;
    DWORD cancel = 0;
    // Max age comes first here and the transaction ID second, the reverse of the order areadmaxage
    // uses.
    const HRESULT hr = io->RefreshMaxAge(P::Number(args[1]), P::Number(args[2]), &cancel);
    session.Result("RefreshMaxAge", hr, "cancel=" + std::to_string(cancel));
}

void Cancel2(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "cancel2 <group> <cancel id>");
    // The cancel ID is one printed by an earlier asynchronous call on this group.
    CComPtr<IOPCAsyncIO3> io = AsyncIO(session, args[0]);
    if (io)
        session.Result("Cancel2", io->Cancel2(P::Number(args[1])));
}

void SetEnable(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "setenable <group> <0|1>");
    CComPtr<IOPCAsyncIO3> io = AsyncIO(session, args[0]);
    // Whatever P::Flag reads as true becomes TRUE, everything else FALSE.
    if (io)
        session.Result("SetEnable", io->SetEnable(P::Flag(args[1]) ? TRUE : FALSE));
}

void GetEnable(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 1, "getenable <group>");
    CComPtr<IOPCAsyncIO3> io = AsyncIO(session, args[0]);
    if (!io)
        return;
    // Starts as TRUE, so if the server leaves it untouched the line reads enable=1.
    BOOL enabled = TRUE;
    const HRESULT hr = io->GetEnable(&enabled);
    session.Result("GetEnable", hr, "enable=" + std::to_string(enabled ? 1 : 0));
}

void SetKeepAlive(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "setkeepalive <group> <ms>");
    COpcGroupKeepAlive keepAlive(session, args[0]);
    // The keep-alive helper is used only when it converts to true; its own methods produce the
    // output.
    if (keepAlive)
        keepAlive.Set(args[1]);
}

void GetKeepAlive(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 1, "getkeepalive <group>");
    COpcGroupKeepAlive keepAlive(session, args[0]);
    if (keepAlive)
        keepAlive.Get();
}

// The deadband commands query IOPCItemDeadbandMgt from the group; a null return ends the command
// with no further line here.
CComPtr<IOPCItemDeadbandMgt> Deadbands(COpcSession& session, const std::string& label)
{
    return session.GroupInterface<IOPCItemDeadbandMgt>(label, IID_IOPCItemDeadbandMgt, "IOPCItemDeadbandMgt");
}

void SetDeadband(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 3, "setdeadband <group> <percent> <item>...");
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 2, args.end());
    // One percentage, parsed as a double and narrowed to FLOAT, is applied to every listed item:
    // "setdeadband g 2.5 a b" sends {2.5, 2.5}.
    std::vector<FLOAT> percents(handles.size(), static_cast<FLOAT>(P::Real(args[1])));
    CComPtr<IOPCItemDeadbandMgt> deadbands = Deadbands(session, args[0]);
    if (!deadbands)
        return;
    HRESULT* errors = nullptr;
    const HRESULT hr =
        deadbands->SetItemDeadband(static_cast<DWORD>(handles.size()), handles.data(), percents.data(), &errors);
    // The server's error array goes over with the item count so that one line per item can follow
    // the result.
    session.ResultWithErrors("SetItemDeadband", hr, errors, handles.size());
}

void GetDeadband(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "getdeadband <group> <item>...");
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 1, args.end());
    CComPtr<IOPCItemDeadbandMgt> deadbands = Deadbands(session, args[0]);
    if (!deadbands)
        return;
    FLOAT* rawPercents = nullptr;
    HRESULT* rawErrors = nullptr;
    const HRESULT hr =
        deadbands->GetItemDeadband(static_cast<DWORD>(handles.size()), handles.data(), &rawPercents, &rawErrors);
    // Both server arrays are wrapped immediately so they are freed whether or not the call
    // succeeded.
    CComTaskMemPtr<FLOAT> percents(rawPercents);
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    session.Result("GetItemDeadband", hr);
    // Item lines need a successful call and both arrays; each percentage is printed with %g, e.g.
    // 2.5 gives "deadband=2.5".
    if (FAILED(hr) || !percents.Get() || !errors.Get())
        return;
    for (size_t i = 0; i < handles.size(); ++i)
    {
        char text[32];
        std::snprintf(text, sizeof text, "deadband=%g", static_cast<double>(percents.Get()[i]));
        session.Item(i, errors.Get()[i], text);
    }
}

void ClearDeadband(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "cleardeadband <group> <item>...");
    // Items start at the second word, as this command takes no value argument.
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 1, args.end());
    CComPtr<IOPCItemDeadbandMgt> deadbands = Deadbands(session, args[0]);
    if (!deadbands)
        return;
    HRESULT* errors = nullptr;
    const HRESULT hr = deadbands->ClearItemDeadband(static_cast<DWORD>(handles.size()), handles.data(), &errors);
    session.ResultWithErrors("ClearItemDeadband", hr, errors, handles.size());
}

// Each entry pairs a command word with its usage text and handler; Registration hands the table
// over when static objects are constructed.
const COpcCommand Commands[] = {
    {"advise", "advise <group> [delay=ms] [sink=shutdown]", Advise},
    {"findpoint", "findpoint <group> <interface>", FindPoint},
    {"query", "query <group> <interface>", Query},
    {"unadvise", "unadvise <group> <cookie>", Unadvise},
    {"callbacks", "callbacks <group> [cookie=] [count=1] [wait=2000]", Callbacks},
    {"aread", "aread <group> <transid> <item>...", AsyncRead},
    {"areadmaxage", "areadmaxage <group> <transid> <max age> <item>...", AsyncReadMaxAge},
    {"awrite", "awrite <group> <transid> <item> <type:value> [...]", AsyncWrite},
    {"awritevqt", "awritevqt <group> <transid> <item> <type:value> <quality|-> <time|-> [...]", AsyncWriteVQT},
    {"refresh2", "refresh2 <group> <cache|device|n> <transid>", Refresh2},
    {"refreshmaxage", "refreshmaxage <group> <max age> <transid>", RefreshMaxAge},
    {"cancel2", "cancel2 <group> <cancel id>", Cancel2},
    {"setenable", "setenable <group> <0|1>", SetEnable},
    {"getenable", "getenable <group>", GetEnable},
    {"setkeepalive", "setkeepalive <group> <ms>", SetKeepAlive},
    {"getkeepalive", "getkeepalive <group>", GetKeepAlive},
    {"setdeadband", "setdeadband <group> <percent> <item>...", SetDeadband},
    {"getdeadband", "getdeadband <group> <item>...", GetDeadband},
    {"cleardeadband", "cleardeadband <group> <item>...", ClearDeadband},
};
const COpcCommandRegistration Registration(Commands);
}
