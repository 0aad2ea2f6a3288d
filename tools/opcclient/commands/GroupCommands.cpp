// Group commands: the group objects of IOPCServer and IOPCGroupStateMgt.
//   addgroup <name> [active=1] [rate=1000] [deadband=0] [timebias=<minutes>] [lcid=0]
//            [handle=<client handle>] [riid=IOPCItemMgt] [label=<label>]
//       AddGroup 0x... server=<handle> rate=<revised> label=<label>
//       The label is the name given, the server's name for an unnamed group ("").
//   getstate <group>
//       GetState 0x... rate= active= timebias= deadband= lcid=0x... client= server= name=<name>
//   setstate <group> [rate=] [active=] [timebias=] [deadband=] [lcid=] [handle=]
//       SetState 0x... rate=<revised>
//   setname <group> <new name>                    SetName 0x...
//   getgroup <name> [riid=IOPCGroupStateMgt] [label=<name>]
//       GetGroupByName 0x... server=<handle> label=<label>   (holds one more reference)
//   groups [scope=3] [riid=IEnumString] [next=100]
//       CreateGroupEnumerator 0x...; then per Next call: Next 0x... fetched=<n>, followed
//       by "group name=<name>" (IEnumString) or "group server=<h> name=<name>" lines
//   removegroup <group|#handle> [force=0]
//       releases this session's reference of a labelled group first; RemoveGroup 0x...
//   release <group>                               drops the label's reference, no output
#include "idl/OpcDa.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"
#include "tools/opcclient/OpcText.h"

#include <cstdio>

namespace
{
using P = COpcArgumentParser;

// Update rate asked for when addgroup has no rate= option; the server may revise it, and the
// revised value is what AddGroup prints.
constexpr DWORD DefaultRate = 1000;
// Number of elements requested by each Next call of the group enumerator when groups has no next=
// option.
constexpr DWORD DefaultNextCount = 100;

// Formats with %g, which gives at most six significant digits: a deadband of 0.5 prints "0.5" and
// 0 prints "0". The 32-byte buffer holds any %g form of a double, such as "-1.79769e+308".
std::string Text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The server handle and name of a group object through IOPCGroupStateMgt.
HRESULT StateOf(IUnknown* group, OPCHANDLE& server, std::string& name)
{
    // The group may have been obtained through any interface (addgroup and getgroup take riid=),
    // so IOPCGroupStateMgt is queried afresh. A failed query returns its HRESULT and leaves server
    // and name as the caller set them.
    CComPtr<IOPCGroupStateMgt> state;
    HRESULT hr = CComPtr<IUnknown>(group).QueryInterface(IID_IOPCGroupStateMgt, &state);
    if (FAILED(hr))
        return hr;
    DWORD rate = 0, lcid = 0;
    BOOL active = FALSE;
    LONG bias = 0;
    FLOAT deadband = 0;
    OPCHANDLE client = 0;
    CComTaskMemPtr<WCHAR> text;
    // Only the server handle and the name leave this function; the other six outputs are
    // discarded. The name is assigned even when GetState fails.
    hr = state->GetState(&rate, &active, &text, &bias, &deadband, &lcid, &client, &server);
    name = COpcText::Utf8(text.Get());
    return hr;
}

void AddGroup(COpcSession& session, const COpcArguments& words)
{
    // Options are taken out of a copy of the words so that Require sees only the name: "addgroup
    // g1 rate=500" leaves args = {g1}, with rate 500, active 1 and client handle 0.
    COpcArguments args = words;
    const BOOL active = P::Flag(P::TakeOption(args, "active").value_or("1"));
    const DWORD rate = P::Number(P::TakeOption(args, "rate").value_or(std::to_string(DefaultRate)));
    // Deadband and time bias stay as optional text because an absent one is sent as a null pointer
    // rather than as 0.
    const auto deadbandText = P::TakeOption(args, "deadband");
    const auto biasText = P::TakeOption(args, "timebias");
    const DWORD lcid = P::Number(P::TakeOption(args, "lcid").value_or("0"));
    const OPCHANDLE client = P::Number(P::TakeOption(args, "handle").value_or("0"));
    const IID riid = P::Interface(P::TakeOption(args, "riid").value_or("IOPCItemMgt"));
    const auto label = P::TakeOption(args, "label");
    P::Require(args, 1, "addgroup <name> [active=] [rate=] [deadband=] [timebias=] [lcid=] [handle=] [riid=] [label=]");
    FLOAT deadband = deadbandText ? static_cast<FLOAT>(P::Real(*deadbandText)) : 0.0f;
    LONG bias = biasText ? P::Signed(*biasText) : 0;
    const std::wstring name = COpcText::Wide(args[0].c_str());
    OPCHANDLE server = 0;
    DWORD revised = 0;
    CComPtr<IUnknown> group;
    // The null pointer for an absent time bias or deadband comes from the optionals above. server
    // and revised stay 0 unless the server writes them, so a failed call prints "server=0 rate=0".
    const HRESULT hr = session.Server()->AddGroup(name.c_str(), active, rate, client, biasText ? &bias : nullptr,
                                                  deadbandText ? &deadband : nullptr, lcid, &server, &revised, riid,
                                                  &group);
    // The label is label= if given, else the group name. When that is empty (addgroup "" with no
    // label=) and the call succeeded, the server's own name for the group, read through StateOf,
    // becomes the label.
    std::string groupLabel = label.value_or(args[0]);
    if (SUCCEEDED(hr) && group && groupLabel.empty())
    {
        OPCHANDLE ignored = 0;
        StateOf(group, ignored, groupLabel);
    }
    session.Result("AddGroup", hr,
                   "server=" + std::to_string(server) + " rate=" + std::to_string(revised) + " label=" + groupLabel);
    // Only a successful call that returned an object is stored, under its label with its server
    // handle, for the later commands that name the group by label.
    if (SUCCEEDED(hr) && group)
        session.AddGroup(groupLabel, group, server);
}

void GetState(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 1, "getstate <group>");
    // An empty pointer from GroupInterface ends the command here without a GetState line.
    CComPtr<IOPCGroupStateMgt> state = session.GroupInterface<IOPCGroupStateMgt>(args[0], IID_IOPCGroupStateMgt, "IOPCGroupStateMgt");
    if (!state)
        return;
    DWORD rate = 0, lcid = 0;
    BOOL active = FALSE;
    LONG bias = 0;
    FLOAT deadband = 0;
    OPCHANDLE client = 0, server = 0;
    CComTaskMemPtr<WCHAR> name;
    const HRESULT hr = state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &server);
    char lcidText[16];
    // The locale ID prints as eight hex digits: 1033 becomes 0x00000409. "0x" plus eight digits
    // plus the terminator fits in 16 bytes.
    std::snprintf(lcidText, sizeof lcidText, "0x%08lX", static_cast<unsigned long>(lcid));
    session.Result("GetState", hr,
                   "rate=" + std::to_string(rate) + " active=" + std::to_string(active ? 1 : 0) +
                       " timebias=" + std::to_string(bias) + " deadband=" + Text(deadband) + " lcid=" + lcidText +
                       " client=" + std::to_string(client) + " server=" + std::to_string(server) +
                       " name=" + COpcText::Utf8(name.Get() ? name.Get() : L""));
}

void SetState(COpcSession& session, const COpcArguments& words)
{
    COpcArguments args = words;
    // Each option stays optional so that an absent one is passed as a null pointer, which leaves
    // that property of the group unchanged. "setstate g1 rate=250" sends only the rate. The 0 and
    // FALSE fallbacks below are never sent.
    const auto rateText = P::TakeOption(args, "rate");
    const auto activeText = P::TakeOption(args, "active");
    const auto biasText = P::TakeOption(args, "timebias");
    const auto deadbandText = P::TakeOption(args, "deadband");
    const auto lcidText = P::TakeOption(args, "lcid");
    const auto handleText = P::TakeOption(args, "handle");
    P::Require(args, 1, "setstate <group> [rate=] [active=] [timebias=] [deadband=] [lcid=] [handle=]");
    DWORD rate = rateText ? P::Number(*rateText) : 0;
    BOOL active = activeText ? P::Flag(*activeText) : FALSE;
    LONG bias = biasText ? P::Signed(*biasText) : 0;
    FLOAT deadband = deadbandText ? static_cast<FLOAT>(P::Real(*deadbandText)) : 0.0f;
    DWORD lcid = lcidText ? P::Number(*lcidText) : 0;
    OPCHANDLE client = handleText ? P::Number(*handleText) : 0;
    CComPtr<IOPCGroupStateMgt> state = session.GroupInterface<IOPCGroupStateMgt>(args[0], IID_IOPCGroupStateMgt, "IOPCGroupStateMgt");
    if (!state)
        return;
    DWORD revised = 0;
    // The revised-rate pointer is always passed, so the printed rate is whatever the server
    // reports, or 0 if it writes nothing.
    const HRESULT hr = state->SetState(rateText ? &rate : nullptr, &revised, activeText ? &active : nullptr,
                                       biasText ? &bias : nullptr, deadbandText ? &deadband : nullptr,
                                       lcidText ? &lcid : nullptr, handleText ? &client : nullptr);
    session.Result("SetState", hr, "rate=" + std::to_string(revised));
}

void SetName(COpcSession& session, const COpcArguments& args)
{
    // The new name is the second word; GroupInterface reports a group without IOPCGroupStateMgt,
    // and then no SetName line follows.
    P::Require(args, 2, "setname <group> <new name>");
    CComPtr<IOPCGroupStateMgt> state = session.GroupInterface<IOPCGroupStateMgt>(args[0], IID_IOPCGroupStateMgt, "IOPCGroupStateMgt");
    if (state)
        session.Result("SetName", state->SetName(COpcText::Wide(args[1].c_str()).c_str()));
}

void GetGroup(COpcSession& session, const COpcArguments& words)
{
    COpcArguments args = words;
    const IID riid = P::Interface(P::TakeOption(args, "riid").value_or("IOPCGroupStateMgt"));
    const auto label = P::TakeOption(args, "label");
    P::Require(args, 1, "getgroup <name> [riid=] [label=]");
    // The label is checked before the server call so that an existing entry is not overwritten.
    // GetGroupByName hands out a further reference, so one group can be held under two labels by
    // giving label=.
    const std::string groupLabel = label.value_or(args[0]);
    if (session.FindGroup(groupLabel))
        throw COpcUsageError{"group label taken (give label=): " + groupLabel};
    CComPtr<IUnknown> group;
    const HRESULT hr = session.Server()->GetGroupByName(COpcText::Wide(args[0].c_str()).c_str(), riid, &group);
    OPCHANDLE server = 0;
    std::string name;
    if (SUCCEEDED(hr) && group)
        StateOf(group, server, name);
    session.Result("GetGroupByName", hr, "server=" + std::to_string(server) + " label=" + groupLabel);
    if (SUCCEEDED(hr) && group)
        session.AddGroup(groupLabel, group, server);
}

// Calls Next until it returns anything other than S_OK. With count 100 and 130 groups: fetched=100
// with S_OK, then fetched=30 with S_FALSE, and the loop ends. Each string is taken into its own
// CComTaskMemPtr, and i < count keeps an oversized fetched value inside the array.
void PrintStrings(COpcSession& session, IEnumString* strings, ULONG count)
{
    HRESULT hr;
    do
    {
        std::vector<LPOLESTR> names(count, nullptr);
        ULONG fetched = 0;
        hr = strings->Next(count, names.data(), &fetched);
        session.Result("Next", hr, "fetched=" + std::to_string(fetched));
        for (ULONG i = 0; i < fetched && i < count; ++i)
        {
            CComTaskMemPtr<WCHAR> name(names[i]);
            session.Line("group name=" + COpcText::Utf8(name.Get()));
        }
    } while (hr == S_OK);
}

// Same loop as PrintStrings. Attach takes the reference Next returned without adding one, so the
// CComPtr releases each group at the end of its iteration.
void PrintUnknowns(COpcSession& session, IEnumUnknown* objects, ULONG count)
{
    HRESULT hr;
    do
    {
        std::vector<IUnknown*> groups(count, nullptr);
        ULONG fetched = 0;
        hr = objects->Next(count, groups.data(), &fetched);
        session.Result("Next", hr, "fetched=" + std::to_string(fetched));
        for (ULONG i = 0; i < fetched && i < count; ++i)
        {
            CComPtr<IUnknown> group;
            group.Attach(groups[i]);
            OPCHANDLE server = 0;
            std::string name;
            StateOf(group, server, name);
            session.Line("group server=" + std::to_string(server) + " name=" + name);
        }
    } while (hr == S_OK);
}

void Groups(COpcSession& session, const COpcArguments& words)
{
    COpcArguments args = words;
    // The scope number goes to the server unchecked as an OPCENUMSCOPE; 3 is the default when
    // scope= is absent.
    const DWORD scope = P::Number(P::TakeOption(args, "scope").value_or("3"));
    const IID riid = P::Interface(P::TakeOption(args, "riid").value_or("IEnumString"));
    const ULONG count = P::Number(P::TakeOption(args, "next").value_or(std::to_string(DefaultNextCount)));
    // next=0 is rejected before any server call, because every Next would then ask for no
    // elements.
    if (count == 0)
        throw COpcUsageError{"next= needs at least 1"};
    CComPtr<IUnknown> enumerator;
    const HRESULT hr = session.Server()->CreateGroupEnumerator(static_cast<OPCENUMSCOPE>(scope), riid, &enumerator);
    session.Result("CreateGroupEnumerator", hr);
    // Only S_OK goes on to the enumeration; any other code, a success code included, ends the
    // command after the CreateGroupEnumerator line.
    if (hr != S_OK || !enumerator)
        return;
    CComPtr<IEnumString> strings;
    CComPtr<IEnumUnknown> objects;
    // The enumerator is walked only when riid names IEnumString or IEnumUnknown and the matching
    // QueryInterface succeeds; any other riid prints only the CreateGroupEnumerator line.
    if (riid == IID_IEnumString && SUCCEEDED(enumerator.QueryInterface(IID_IEnumString, &strings)))
        PrintStrings(session, strings, count);
    else if (riid == IID_IEnumUnknown && SUCCEEDED(enumerator.QueryInterface(IID_IEnumUnknown, &objects)))
        PrintUnknowns(session, objects, count);
}

void RemoveGroup(COpcSession& session, const COpcArguments& words)
{
    COpcArguments args = words;
    const BOOL force = P::Flag(P::TakeOption(args, "force").value_or("0"));
    P::Require(args, 1, "removegroup <group|#handle> [force=0|1]");
    OPCHANDLE server = 0;
    // "#5" removes server handle 5 directly and leaves the session's labels alone. The empty check
    // keeps [0] inside the string.
    if (!args[0].empty() && args[0][0] == '#')
        server = P::Number(args[0].substr(1));
    else
    {
        // For a label, its server handle is read first, and then the session's reference is
        // dropped before RemoveGroup, so the server is not asked to remove a group this session
        // still holds.
        server = session.Group(args[0]).serverHandle;
        session.ForgetGroup(args[0]);
    }
    session.Result("RemoveGroup", session.Server()->RemoveGroup(server, force));
}

void Release(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 1, "release <group>");
    // The returned group is discarded; the lookup only runs before ForgetGroup drops the label's
    // reference.
    session.Group(args[0]);
    session.ForgetGroup(args[0]);
}

// Each entry holds the command word, its usage text and its handler.
const COpcCommand Commands[] = {
    {"addgroup", "addgroup <name> [active=1] [rate=1000] [deadband=] [timebias=] [lcid=0] [handle=0] [riid=IOPCItemMgt] [label=]", AddGroup},
    {"getstate", "getstate <group>", GetState},
    {"setstate", "setstate <group> [rate=] [active=] [timebias=] [deadband=] [lcid=] [handle=]", SetState},
    {"setname", "setname <group> <new name>", SetName},
    {"getgroup", "getgroup <name> [riid=IOPCGroupStateMgt] [label=<name>]", GetGroup},
    {"groups", "groups [scope=3] [riid=IEnumString] [next=100]", Groups},
    {"removegroup", "removegroup <group|#handle> [force=0]", RemoveGroup},
    {"release", "release <group>", Release},
};
// A namespace-scope object, so its constructor runs with this table during static initialization.
const COpcCommandRegistration registration(Commands);
} // namespace
