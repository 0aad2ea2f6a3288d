// Item commands: IOPCItemMgt of a group. The item arguments of additems and validate are
// "<item ID>" or "<item ID>:<requested type>" (see COpcArgumentParser::VarType).
//   additems <group> <item>... [active=1]
//   validate <group> <item>... [active=1] [blob=0]
//       AddItems|ValidateItems 0x...; then per item:
//       item <i> 0x... server=<h> client=<c> vt=<canonical> rights=0x<n> id=<item ID>
//   removeitems <group> <item>...                 RemoveItems 0x...; item <i> 0x...
//   active <group> <0|1> <item>...                SetActiveState 0x...; item <i> 0x...
//   clienthandles <group> <item>:<client>...      SetClientHandles 0x...; item <i> 0x...
//   datatypes <group> <item>:<type>...            SetDatatypes 0x...; item <i> 0x...
//   items <group>
//       CreateEnumerator 0x...; then per item:
//       item <i> 0x00000000 server= client= active= rights=0x.. reqvt= vt= eutype= eu=<value text> id=<item ID>
#include "idl/OpcDa.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"
#include "tools/opcclient/OpcText.h"

#include <cstdio>

namespace
{
using P = COpcArgumentParser;

// No zero padding: access rights 3 print as 0x3.
std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(value));
    return text;
}

// Empty when the group lacks IOPCItemMgt; each caller returns at once in that case.
CComPtr<IOPCItemMgt> ItemMgt(COpcSession& session, const std::string& label)
{
    return session.GroupInterface<IOPCItemMgt>(label, IID_IOPCItemMgt, "IOPCItemMgt");
}

// The item definitions of additems and validate, with the IDs they point into.
struct CDefinitions
{
    std::vector<std::wstring> ids;
    std::vector<OPCITEMDEF> items;
};

// "Tag1" keeps VT_EMPTY as its requested type, and "Tag1:<type>" gets the type parsed by VarType.
// A word whose text after the colon is empty, such as "Tag1:", keeps the whole word, colon
// included, as its ID.
CDefinitions Definitions(COpcSession& session, const COpcArguments& items, BOOL active)
{
    CDefinitions result;
    result.ids.reserve(items.size());
    for (const std::string& item : items)
    {
        std::string id = item, type;
        VARTYPE requested = VT_EMPTY;
        std::string before;
        if (P::Split(item, ':', before, type) && !type.empty())
        {
            id = before;
            requested = P::VarType(type);
        }
        result.ids.push_back(COpcText::Wide(id.c_str()));
        OPCITEMDEF definition{};
        // The access path is an empty string rather than null.
        definition.szAccessPath = const_cast<LPWSTR>(L"");
        definition.bActive = active;
        // Every definition draws a new client handle from the session; these handles are the ones
        // printed later as client=.
        definition.hClient = session.NextClientHandle();
        definition.vtRequestedDataType = requested;
        result.items.push_back(definition);
    }
    // Item ID pointers are set only in a second pass, after ids is complete, so no growth of ids
    // can move the strings they point into.
    for (size_t i = 0; i < result.items.size(); ++i)
        result.items[i].szItemID = const_cast<LPWSTR>(result.ids[i].c_str());
    return result;
}

void AddOrValidate(COpcSession& session, const COpcArguments& words, bool validate)
{
    COpcArguments args = words;
    const BOOL active = P::Flag(P::TakeOption(args, "active").value_or("1"));
    const BOOL blob = P::Flag(P::TakeOption(args, "blob").value_or("0"));
    P::Require(args, 1, validate ? "validate <group> <id[:type]>... [active=1] [blob=0]" : "additems <group> <id[:type]>... [active=1]");
    const std::string label = args[0];
    // Definitions are built before the interface query, so a bad "<id>:<type>" word stops the
    // command before any server call.
    CDefinitions definitions = Definitions(session, COpcArguments(args.begin() + 1, args.end()), active);
    CComPtr<IOPCItemMgt> items = ItemMgt(session, label);
    if (!items)
        return;
    const DWORD count = static_cast<DWORD>(definitions.items.size());
    OPCITEMRESULT* rawResults = nullptr;
    HRESULT* rawErrors = nullptr;
    // The proxy refuses a null array even for no items: count 0 must reach the server.
    OPCITEMDEF none{};
    OPCITEMDEF* definitionArray = count ? definitions.items.data() : &none;
    const HRESULT hr = validate ? items->ValidateItems(count, definitionArray, blob, &rawResults, &rawErrors)
                                : items->AddItems(count, definitionArray, &rawResults, &rawErrors);
    CComTaskMemPtr<OPCITEMRESULT> results(rawResults);
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    // The per-item lines follow only when the call succeeded and both arrays came back.
    session.Result(validate ? "ValidateItems" : "AddItems", hr);
    if (FAILED(hr) || !results.Get() || !errors.Get())
        return;
    // Result i and error i belong to definition i. The client handle is printed from the
    // definition, not from the result.
    for (DWORD i = 0; i < count; ++i)
    {
        const OPCITEMRESULT& result = results.Get()[i];
        // Each result's blob, filled only by a validate with blob=1, is taken into its own holder.
        CComTaskMemPtr<BYTE> resultBlob(result.pBlob);
        session.Item(i, errors.Get()[i],
                     "server=" + std::to_string(result.hServer) + " client=" + std::to_string(definitions.items[i].hClient) +
                         " vt=" + std::to_string(result.vtCanonicalDataType) + " rights=" + Hex(result.dwAccessRights) +
                         " id=" + COpcText::Utf8(definitions.ids[i].c_str()));
        // An ID added twice keeps naming its first item; the others go by #handle.
        if (!validate && SUCCEEDED(errors.Get()[i]))
            session.Group(label).items.emplace(definitions.ids[i], result.hServer);
    }
}

void AddItems(COpcSession& session, const COpcArguments& args) { AddOrValidate(session, args, false); }
void Validate(COpcSession& session, const COpcArguments& args) { AddOrValidate(session, args, true); }

void RemoveItems(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 1, "removeitems <group> <item>...");
    // Item words are turned into server handles through the session's item map before the
    // interface is queried.
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 1, args.end());
    CComPtr<IOPCItemMgt> items = ItemMgt(session, args[0]);
    if (!items)
        return;
    HRESULT* errors = nullptr;
    const HRESULT hr = items->RemoveItems(static_cast<DWORD>(handles.size()), handles.data(), &errors);
    if (SUCCEEDED(hr) && errors)
    {
        auto& added = session.Group(args[0]).items;
        for (size_t i = 0; i < handles.size(); ++i)
            for (auto item = added.begin(); errors[i] == S_OK && item != added.end(); ++item)
                if (item->second == handles[i])
                {
                    added.erase(item);
                    break;
                }
    }
    session.ResultWithErrors("RemoveItems", hr, errors, handles.size());
}

void Active(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "active <group> <0|1> <item>...");
    // The 0|1 word is args[1], so the item words begin at args[2].
    const BOOL active = P::Flag(args[1]);
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 2, args.end());
    CComPtr<IOPCItemMgt> items = ItemMgt(session, args[0]);
    if (!items)
        return;
    HRESULT* errors = nullptr;
    const HRESULT hr = items->SetActiveState(static_cast<DWORD>(handles.size()), handles.data(), active, &errors);
    session.ResultWithErrors("SetActiveState", hr, errors, handles.size());
}

// "<item>:<text>" pairs: the handles and the texts after the colon.
void Pairs(COpcSession& session, const COpcArguments& args, std::vector<OPCHANDLE>& handles,
           std::vector<std::string>& values)
{
    // The pairs begin at args[1] because args[0] is the group label: "clienthandles g1 Tag1:7"
    // yields Tag1's server handle and the text "7". A word without a colon throws before any
    // server call.
    for (auto word = args.begin() + 1; word != args.end(); ++word)
    {
        std::string reference, value;
        if (!P::Split(*word, ':', reference, value))
            throw COpcUsageError{"not <item>:<value>: " + *word};
        handles.push_back(session.ItemHandle(args[0], reference));
        values.push_back(value);
    }
}

void ClientHandles(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 1, "clienthandles <group> <item>:<client handle>...");
    std::vector<OPCHANDLE> handles;
    std::vector<std::string> texts;
    // Every pair is resolved before any number is parsed, and handles and clients stay the same
    // length, one entry per pair.
    Pairs(session, args, handles, texts);
    std::vector<OPCHANDLE> clients;
    for (const std::string& text : texts)
        clients.push_back(P::Number(text));
    CComPtr<IOPCItemMgt> items = ItemMgt(session, args[0]);
    if (!items)
        return;
    HRESULT* errors = nullptr;
    const HRESULT hr = items->SetClientHandles(static_cast<DWORD>(handles.size()), handles.data(), clients.data(), &errors);
    session.ResultWithErrors("SetClientHandles", hr, errors, handles.size());
}

void Datatypes(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 1, "datatypes <group> <item>:<type>...");
    std::vector<OPCHANDLE> handles;
    std::vector<std::string> texts;
    // The type texts are parsed only after all pairs resolve; types[i] belongs to handles[i].
    Pairs(session, args, handles, texts);
    std::vector<VARTYPE> types;
    for (const std::string& text : texts)
        types.push_back(P::VarType(text));
    CComPtr<IOPCItemMgt> items = ItemMgt(session, args[0]);
    if (!items)
        return;
    HRESULT* errors = nullptr;
    const HRESULT hr = items->SetDatatypes(static_cast<DWORD>(handles.size()), handles.data(), types.data(), &errors);
    session.ResultWithErrors("SetDatatypes", hr, errors, handles.size());
}

void PrintAttributes(COpcSession& session, size_t index, OPCITEMATTRIBUTES& item)
{
    // The ID, access path and blob strings are owned here. vEUInfo is cleared after printing, and
    // the struct itself stays with the caller.
    CComTaskMemPtr<WCHAR> id(item.szItemID), path(item.szAccessPath);
    CComTaskMemPtr<BYTE> blob(item.pBlob);
    session.Item(index, S_OK,
                 "server=" + std::to_string(item.hServer) + " client=" + std::to_string(item.hClient) +
                     " active=" + std::to_string(item.bActive ? 1 : 0) + " rights=" + Hex(item.dwAccessRights) +
                     " reqvt=" + std::to_string(item.vtRequestedDataType) + " vt=" + std::to_string(item.vtCanonicalDataType) +
                     " eutype=" + std::to_string(item.dwEUType) + " eu=" + COpcText::ValueText(item.vEUInfo) +
                     " id=" + COpcText::Utf8(id.Get()));
    VariantClear(&item.vEUInfo);
}

void Items(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 1, "items <group>");
    CComPtr<IOPCItemMgt> items = ItemMgt(session, args[0]);
    if (!items)
        return;
    CComPtr<IUnknown> enumerator;
    const HRESULT hr = items->CreateEnumerator(IID_IEnumOPCItemAttributes, &enumerator);
    session.Result("CreateEnumerator", hr);
    CComPtr<IEnumOPCItemAttributes> attributes;
    if (hr != S_OK || !enumerator || FAILED(enumerator.QueryInterface(IID_IEnumOPCItemAttributes, &attributes)))
        return;
    // Items are fetched one at a time. The loop stops when nothing comes back, or after printing
    // an element for which Next returned anything but S_OK; index counts printed items from 0.
    for (size_t index = 0;; ++index)
    {
        OPCITEMATTRIBUTES* raw = nullptr;
        ULONG fetched = 0;
        const HRESULT next = attributes->Next(1, &raw, &fetched);
        // Each fetched struct has its own holder and is freed when the iteration ends.
        CComTaskMemPtr<OPCITEMATTRIBUTES> item(raw);
        if (fetched == 0 || !item.Get())
            break;
        PrintAttributes(session, index, *item.Get());
        if (next != S_OK)
            break;
    }
}

const COpcCommand Commands[] = {
    {"additems", "additems <group> <id[:type]>... [active=1]", AddItems},
    {"validate", "validate <group> <id[:type]>... [active=1] [blob=0]", Validate},
    {"removeitems", "removeitems <group> <item>...", RemoveItems},
    {"active", "active <group> <0|1> <item>...", Active},
    {"clienthandles", "clienthandles <group> <item>:<client handle>...", ClientHandles},
    {"datatypes", "datatypes <group> <item>:<type>...", Datatypes},
    {"items", "items <group>", Items},
};
const COpcCommandRegistration registration(Commands);
} // namespace
