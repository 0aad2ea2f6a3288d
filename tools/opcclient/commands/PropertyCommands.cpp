// Item properties (IOPCItemProperties, IOPCBrowse::GetProperties) and group-less item IO
// (IOPCItemIO).
//   properties <id> [ID,ID...]
//       without IDs: QueryAvailableProperties 0x... and "item <i> 0x00000000 pid=<n>
//       vt=<n> name=<description>"; then GetItemProperties 0x... with "item <i> 0x...
//       pid=<n> vt=<n> value=<text>" and LookupItemIDs 0x... with "item <i> 0x...
//       pid=<n> id=<text>" for those IDs (all available ones when none are given)
//   properties3 <id>... [--ids ID,ID...] [--values]
//       GetProperties 0x..., "item <i> 0x<hr> count=<n> id=<item ID>" per item ID and
//       "property 0x<hr> pid=<n> vt=<n> [vt=<n> value=<text>]" per property
//   itemio read <id>... [--maxage ms]
//       Read 0x...; item <i> 0x... quality=0x.. time=<ISO> vt=<n> value=<text>
//   itemio write <id>=<value>[:<type>] [--quality Q] [--time T]
//       WriteVQT 0x...; item 0 0x...   (no type: the value is sent as text)
#include "idl/OpcDa.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ComVariant.h"
#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"
#include "tools/opcclient/OpcText.h"
#include "tools/opcclient/commands/DashOptions.h"

#include <strings.h>

#include <cstdio>

namespace
{
using P = COpcArgumentParser;

// Queries the session's server object for the interface; only a failure prints, as "QueryInterface
// 0x... iid=<name>", and the returned pointer is then empty.
template <class I>
CComPtr<I> ServerInterface(COpcSession& session, REFIID iid, const char* name)
{
    CComPtr<I> result;
    const HRESULT hr = session.Server()->QueryInterface(iid, reinterpret_cast<void**>(&result));
    if (FAILED(hr))
        session.Result("QueryInterface", hr, std::string("iid=") + name);
    return result;
}

// Eight zero-padded hex digits: S_OK prints as 0x00000000.
std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

void Properties(COpcSession& session, const COpcArguments& arguments)
{
    P::Require(arguments, 1, "properties <id> [ID,ID...]");
    CComPtr<IOPCItemProperties> items =
        ServerInterface<IOPCItemProperties>(session, IID_IOPCItemProperties, "IOPCItemProperties");
    if (!items)
        return;
    std::wstring id = COpcText::Wide(arguments[0].c_str());
    std::vector<DWORD> ids;
    // "properties Tag1 1,2,5" skips QueryAvailableProperties and uses those three IDs. Without a
    // list, every available property ID is used for both later calls.
    if (arguments.size() > 1)
        for (unsigned long number : NumberList(arguments[1]))
            ids.push_back(number);
    else
    {
        DWORD count = 0;
        DWORD* rawIDs = nullptr;
        LPWSTR* rawDescriptions = nullptr;
        VARTYPE* rawTypes = nullptr;
        const HRESULT hr = items->QueryAvailableProperties(id.data(), &count, &rawIDs, &rawDescriptions, &rawTypes);
        CComTaskMemPtr<DWORD> available(rawIDs);
        CComTaskMemPtr<LPWSTR> descriptions(rawDescriptions);
        CComTaskMemPtr<VARTYPE> types(rawTypes);
        // ids=1 or ids=0 shows whether the server returned an ID array at all.
        session.Result("QueryAvailableProperties", hr,
                       "count=" + std::to_string(count) + " ids=" + (rawIDs ? "1" : "0"));
        for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i)
        {
            // Each description string has its own holder; the array that holds them is freed
            // through descriptions.
            CComTaskMemPtr<WCHAR> description(descriptions.Get()[i]);
            session.Item(i, S_OK,
                         "pid=" + std::to_string(available.Get()[i]) + " vt=" + std::to_string(types.Get()[i]) +
                             " name=" + COpcText::Utf8(description));
            ids.push_back(available.Get()[i]);
        }
        // Nothing is left to ask about when the query failed or listed no properties.
        if (FAILED(hr) || ids.empty())
            return;
    }
    const DWORD count = static_cast<DWORD>(ids.size());
    VARIANT* rawValues = nullptr;
    HRESULT* rawErrors = nullptr;
    HRESULT hr = items->GetItemProperties(id.data(), count, ids.data(), &rawValues, &rawErrors);
    CComTaskMemPtr<VARIANT> values(rawValues);
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    session.Result("GetItemProperties", hr);
    for (DWORD i = 0; SUCCEEDED(hr) && values.Get() && errors.Get() && i < count; ++i)
    {
        session.Item(i, errors.Get()[i], "pid=" + std::to_string(ids[i]) + " " + COpcText::Value(values.Get()[i]));
        // Each value is cleared after it is printed; the array itself is freed through values.
        VariantClear(&values.Get()[i]);
    }
    LPWSTR* rawNewIDs = nullptr;
    HRESULT* rawLookupErrors = nullptr;
    // LookupItemIDs runs even when GetItemProperties failed, with the same property IDs.
    hr = items->LookupItemIDs(id.data(), count, ids.data(), &rawNewIDs, &rawLookupErrors);
    CComTaskMemPtr<LPWSTR> newIDs(rawNewIDs);
    CComTaskMemPtr<HRESULT> lookupErrors(rawLookupErrors);
    session.Result("LookupItemIDs", hr);
    for (DWORD i = 0; SUCCEEDED(hr) && newIDs.Get() && lookupErrors.Get() && i < count; ++i)
    {
        CComTaskMemPtr<WCHAR> text(newIDs.Get()[i]);
        session.Item(i, lookupErrors.Get()[i], "pid=" + std::to_string(ids[i]) + " id=" + COpcText::Utf8(text));
    }
}

void Properties3(COpcSession& session, const COpcArguments& arguments)
{
    COpcArguments words = arguments;
    // The dash options are removed first, so every remaining word is an item ID. --values asks the
    // server for the property values.
    const bool values = TakeDashFlag(words, "--values");
    std::vector<DWORD> ids;
    if (auto list = TakeDashOption(words, "--ids"))
        for (unsigned long number : NumberList(*list))
            ids.push_back(number);
    P::Require(words, 1, "properties3 <id>... [--ids ID,ID...] [--values]");
    CComPtr<IOPCBrowse> browse = ServerInterface<IOPCBrowse>(session, IID_IOPCBrowse, "IOPCBrowse");
    if (!browse)
        return;
    std::vector<std::wstring> itemIDs;
    std::vector<LPWSTR> pointers;
    for (const std::string& word : words)
        itemIDs.push_back(COpcText::Wide(word.c_str()));
    // Pointers are taken only after itemIDs is complete, so no growth of itemIDs moves the strings
    // they point into.
    for (std::wstring& itemID : itemIDs)
        pointers.push_back(itemID.data());
    // The ID array is a reference parameter: the proxy refuses NULL even for no IDs.
    DWORD noID = 0;
    OPCITEMPROPERTIES* raw = nullptr;
    const HRESULT hr = browse->GetProperties(static_cast<DWORD>(pointers.size()), pointers.data(), values,
                                             static_cast<DWORD>(ids.size()), ids.empty() ? &noID : ids.data(), &raw);
    CComTaskMemPtr<OPCITEMPROPERTIES> entries(raw);
    session.Result("GetProperties", hr);
    // Entry i belongs to item ID i, which is why words[i] is printed beside it.
    for (size_t i = 0; SUCCEEDED(hr) && entries.Get() && i < pointers.size(); ++i)
    {
        OPCITEMPROPERTIES& entry = entries.Get()[i];
        session.Item(i, entry.hrErrorID, "count=" + std::to_string(entry.dwNumProperties) + " id=" + words[i]);
        for (DWORD p = 0; p < entry.dwNumProperties && entry.pItemProperties != nullptr; ++p)
        {
            OPCITEMPROPERTY& property = entry.pItemProperties[p];
            std::string line = "property " + Hex(property.hrErrorID) + " pid=" + std::to_string(property.dwPropertyID) +
                               " vt=" + std::to_string(property.vtDataType);
            // A value is printed only when the property carries one, which depends on --values.
            if (V_VT(&property.vValue) != VT_EMPTY)
                line += " " + COpcText::Value(property.vValue);
            session.Line(line);
            // Each property's strings and value are freed after printing, then its property array;
            // the entries array itself goes with entries.
            CoTaskMemFree(property.szItemID);
            CoTaskMemFree(property.szDescription);
            VariantClear(&property.vValue);
        }
        CoTaskMemFree(entry.pItemProperties);
    }
}

// The words arrive by copy, so taking --maxage changes only this copy. One max age, 0 when absent,
// is sent for every item.
void ItemRead(COpcSession& session, IOPCItemIO* io, COpcArguments words)
{
    const std::optional<std::string> maxAgeWord = TakeDashOption(words, "--maxage");
    P::Require(words, 1, "itemio read <id>... [--maxage ms]");
    const DWORD maxAge = maxAgeWord ? P::Number(*maxAgeWord) : 0;
    std::vector<std::wstring> itemIDs;
    std::vector<LPCWSTR> pointers;
    for (const std::string& word : words)
        itemIDs.push_back(COpcText::Wide(word.c_str()));
    for (const std::wstring& itemID : itemIDs)
        pointers.push_back(itemID.c_str());
    std::vector<DWORD> maxAges(pointers.size(), maxAge);
    VARIANT* rawValues = nullptr;
    WORD* rawQualities = nullptr;
    FILETIME* rawTimes = nullptr;
    HRESULT* rawErrors = nullptr;
    const HRESULT hr = io->Read(static_cast<DWORD>(pointers.size()), pointers.data(), maxAges.data(), &rawValues,
                                &rawQualities, &rawTimes, &rawErrors);
    // The raw output arrays are passed straight to the session, which prints one line per item.
    session.ResultWithSamples("Read", hr, pointers.size(), rawValues, rawQualities, rawTimes, rawErrors);
}

void ItemWrite(COpcSession& session, IOPCItemIO* io, COpcArguments words)
{
    const std::optional<std::string> quality = TakeDashOption(words, "--quality");
    const std::optional<std::string> time = TakeDashOption(words, "--time");
    P::Require(words, 1, "itemio write <id>=<value>[:<type>] [--quality Q] [--time T]");
    // The item ID ends at the first '='.
    const size_t equals = words[0].find('=');
    if (equals == std::string::npos)
        throw COpcUsageError{"itemio write needs <id>=<value>"};
    const std::string id = words[0].substr(0, equals);
    const std::string rest = words[0].substr(equals + 1);
    OPCITEMVQT vqt{};
    // The value starts as the text after '=', sent as a string. "Tag1=5:<type>" replaces it with
    // Value("<type>:5"), while "Tag1=a:" has an empty type and stays the text "a:".
    CComVariant value(COpcText::Wide(rest.c_str()).c_str());
    std::string text, type;
    if (P::Split(rest, ':', text, type) && !type.empty())
        value = P::Value(type + ":" + text);
    // The destination is set to VT_EMPTY before VariantCopy, which clears the destination first,
    // so that clear has nothing to free.
    V_VT(&vqt.vDataValue) = VT_EMPTY;
    VariantCopy(&vqt.vDataValue, &value);
    if (quality)
    {
        vqt.bQualitySpecified = TRUE;
        vqt.wQuality = static_cast<WORD>(P::Number(*quality));
    }
    if (time)
    {
        vqt.bTimeStampSpecified = TRUE;
        vqt.ftTimeStamp = P::Time(*time);
    }
    const std::wstring wideID = COpcText::Wide(id.c_str());
    LPCWSTR ids[] = {wideID.c_str()};
    HRESULT* errors = nullptr;
    const HRESULT hr = io->WriteVQT(1, ids, &vqt, &errors);
    // Only the copy inside vqt is cleared here; value clears itself as a CComVariant.
    VariantClear(&vqt.vDataValue);
    session.ResultWithErrors("WriteVQT", hr, errors, 1);
}

void ItemIO(COpcSession& session, const COpcArguments& arguments)
{
    P::Require(arguments, 2, "itemio read|write ...");
    CComPtr<IOPCItemIO> io = ServerInterface<IOPCItemIO>(session, IID_IOPCItemIO, "IOPCItemIO");
    if (!io)
        return;
    const COpcArguments rest(arguments.begin() + 1, arguments.end());
    // read and write match in any case. rest drops the subcommand word, so the handlers see only
    // their item words and dash options.
    if (strcasecmp(arguments[0].c_str(), "read") == 0)
        return ItemRead(session, io, rest);
    if (strcasecmp(arguments[0].c_str(), "write") == 0)
        return ItemWrite(session, io, rest);
    throw COpcUsageError{"itemio read|write, not " + arguments[0]};
}

// Each entry holds the command word, its usage text and its handler.
const COpcCommand Commands[] = {
    {"properties", "properties <id> [ID,ID...]", Properties},
    {"properties3", "properties3 <id>... [--ids ID,ID...] [--values]", Properties3},
    {"itemio", "itemio read <id>... [--maxage ms] | itemio write <id>=<value>[:<type>] [--quality Q] [--time T]",
     ItemIO},
};
// A namespace-scope object, so its constructor runs with this table during static initialization.
const COpcCommandRegistration Registration(Commands);
} // namespace
