// Browsing: IOPCBrowseServerAddressSpace (DA 2.0) and IOPCBrowse::Browse (DA 3.0).
//   browse [branch] [--flat] [--filter F] [--type VT] [--rights R]
//       moves to the branch (ChangeBrowsePosition 0x...), then BrowseOPCItemIDs 0x...
//       type=branch|leaf|flat and "item <i> 0x00000000 name=<text>" per entry
//   ids <branch|leaf|flat|number> [--filter F] [--type VT] [--rights R] [--hold LABEL]
//       the same at the current position; --hold keeps the enumerator under the label
//   next <label> [count] [--reset|--skip N|--clone LABEL2|--release]
//       Next 0x... fetched=<n> and the texts; or Reset/Skip/Clone 0x...
//   position up|down <name>|to <id>|<direction number> [text]
//       ChangeBrowsePosition 0x...
//   itemid <name>        GetItemID 0x... id=<text>
//   accesspaths <id>     BrowseAccessPaths 0x... and "item <i> 0x00000000 name=<text>"
//   browse3 [branch] [--branches|--items] [--page N] [--once|--cp T] [--name F]
//           [--vendor F] [--props all|ID,ID...] [--values]
//       Browse 0x... count=<n> more=<0|1> cp=<token> per call (pages are followed
//       unless --once), "item <i> 0x<properties hr> flags=<n> props=<n>
//       itemid=<id, blanks as %20> name=<text>" per element and "property 0x<hr>
//       pid=<n> vt=<n> [value...]" per property of it
#include "foundation/com/CoTaskStrings.h"
#include "idl/OpcDa.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"
#include "tools/opcclient/OpcText.h"
#include "tools/opcclient/commands/DashOptions.h"

#include <strings.h>

#include <sstream>

namespace
{
using P = COpcArgumentParser;

// Prefix put before a --hold or --clone label so that a held enumerator sits in the session's
// group table under a name of its own: --hold a is stored as "enum:a", and "next a" looks up the
// same name.
constexpr char EnumeratorLabelPrefix[] = "enum:";

// Converts each argument word to a wide string, keeping their order.
std::vector<std::wstring> Wides(const COpcArguments& words)
{
    std::vector<std::wstring> texts;
    for (const std::string& word : words)
        texts.push_back(COpcText::Wide(word.c_str()));
    return texts;
}

// Queries the session's server object, not a group, for interface I; on failure it prints the
// QueryInterface result with the interface name and returns a null pointer.
template <class I>
CComPtr<I> ServerInterface(COpcSession& session, REFIID iid, const char* name)
{
    CComPtr<I> result;
    const HRESULT hr = session.Server()->QueryInterface(iid, reinterpret_cast<void**>(&result));
    if (FAILED(hr))
        session.Result("QueryInterface", hr, std::string("iid=") + name);
    return result;
}

// Prints every text left in the enumerator as items; the number printed.
ULONG PrintTexts(COpcSession& session, IEnumString* enumerator, ULONG limit = 0xFFFFFFFF)
{
    ULONG printed = 0;
    // The default limit of 0xFFFFFFFF leaves the enumerator alone to end the loop.
    while (printed < limit)
    {
        LPOLESTR raw = nullptr;
        ULONG fetched = 0;
        // Fetches one string per call; S_FALSE at the end, any error, or fetched other than 1
        // stops the loop, so only what was already fetched is printed.
        if (enumerator->Next(1, &raw, &fetched) != S_OK || fetched != 1)
            break;
        // Each fetched string is server-allocated and freed when text leaves scope.
        CComTaskMemPtr<WCHAR> text(raw);
        session.Item(printed++, S_OK, "name=" + COpcText::Utf8(text));
    }
    return printed;
}

// The three names match without regard to case; any other word is read as a number and cast
// unchecked, so "3" passes the value 3.
OPCBROWSETYPE BrowseType(const std::string& word)
{
    if (strcasecmp(word.c_str(), "branch") == 0)
        return OPC_BRANCH;
    if (strcasecmp(word.c_str(), "leaf") == 0)
        return OPC_LEAF;
    if (strcasecmp(word.c_str(), "flat") == 0)
        return OPC_FLAT;
    return static_cast<OPCBROWSETYPE>(P::Number(word));
}

// Any value other than the three named types prints as "other".
const char* BrowseTypeName(OPCBROWSETYPE type)
{
    switch (type)
    {
    case OPC_BRANCH:
        return "branch";
    case OPC_LEAF:
        return "leaf";
    case OPC_FLAT:
        return "flat";
    default:
        return "other";
    }
}

// Filters for BrowseOPCItemIDs; without options the defaults, an empty filter string, VT_EMPTY and
// rights 0, go to the server as they are.
struct CItemIDFilters
{
    std::wstring filter;
    VARTYPE type = VT_EMPTY;
    DWORD rights = 0;
};

// Removes the three options from words, so they may appear anywhere and are not counted as
// positional words.
CItemIDFilters TakeFilters(COpcArguments& words)
{
    CItemIDFilters filters;
    if (auto filter = TakeDashOption(words, "--filter"))
        filters.filter = COpcText::Wide(filter->c_str());
    if (auto type = TakeDashOption(words, "--type"))
        filters.type = P::VarType(*type);
    if (auto rights = TakeDashOption(words, "--rights"))
        filters.rights = P::Number(*rights);
    return filters;
}

CComPtr<IEnumString> BrowseIDs(COpcSession& session, IOPCBrowseServerAddressSpace* space, OPCBROWSETYPE type,
                               const CItemIDFilters& filters)
{
    CComPtr<IEnumString> enumerator;
    // The enumerator may come back null; every caller tests it before use.
    const HRESULT hr =
        space->BrowseOPCItemIDs(type, filters.filter.c_str(), filters.type, filters.rights, &enumerator);
    session.Result("BrowseOPCItemIDs", hr, std::string("type=") + BrowseTypeName(type));
    return enumerator;
}

void BrowseTree(COpcSession& session, const COpcArguments& arguments)
{
    COpcArguments words = arguments;
    // --flat and the filter options come out first, so the first remaining word, if there is one,
    // is the branch.
    const bool flat = TakeDashFlag(words, "--flat");
    const CItemIDFilters filters = TakeFilters(words);
    CComPtr<IOPCBrowseServerAddressSpace> space = ServerInterface<IOPCBrowseServerAddressSpace>(
        session, IID_IOPCBrowseServerAddressSpace, "IOPCBrowseServerAddressSpace");
    if (!space)
        return;
    // With a branch, the position first moves there by OPC_BROWSE_TO, and the listing is skipped
    // if that move fails; without one, the current position is listed.
    if (!words.empty())
    {
        const HRESULT moved = space->ChangeBrowsePosition(OPC_BROWSE_TO, COpcText::Wide(words[0].c_str()).c_str());
        session.Result("ChangeBrowsePosition", moved);
        if (FAILED(moved))
            return;
    }
    // --flat gives one OPC_FLAT listing; otherwise branches and then leaves are listed, each with
    // its own BrowseOPCItemIDs line, and item numbering restarts at 0 for each.
    for (OPCBROWSETYPE type : flat ? std::vector<OPCBROWSETYPE>{OPC_FLAT} : std::vector<OPCBROWSETYPE>{OPC_BRANCH, OPC_LEAF})
        if (CComPtr<IEnumString> enumerator = BrowseIDs(session, space, type, filters))
            PrintTexts(session, enumerator);
}

void ItemIDs(COpcSession& session, const COpcArguments& arguments)
{
    COpcArguments words = arguments;
    // --hold is taken before the filters and Require, so "ids leaf --hold a" counts one positional
    // word.
    const std::optional<std::string> hold = TakeDashOption(words, "--hold");
    const CItemIDFilters filters = TakeFilters(words);
    P::Require(words, 1, "ids <branch|leaf|flat|number> [--filter F] [--type VT] [--rights R] [--hold LABEL]");
    CComPtr<IOPCBrowseServerAddressSpace> space = ServerInterface<IOPCBrowseServerAddressSpace>(
        session, IID_IOPCBrowseServerAddressSpace, "IOPCBrowseServerAddressSpace");
    if (!space)
        return;
    CComPtr<IEnumString> enumerator = BrowseIDs(session, space, BrowseType(words[0]), filters);
    if (!enumerator)
        return;
    // A held enumerator is stored untouched, so next starts at its first string; without --hold it
    // is printed in full and released here.
    if (hold)
        session.AddGroup(EnumeratorLabelPrefix + *hold, enumerator, 0);
    else
        PrintTexts(session, enumerator);
}

void NextOfHeld(COpcSession& session, const COpcArguments& arguments)
{
    COpcArguments words = arguments;
    // All option words are removed first; when several are given, release, reset, skip and clone
    // are tried in that order and only the first one acts.
    const bool reset = TakeDashFlag(words, "--reset");
    const bool release = TakeDashFlag(words, "--release");
    const std::optional<std::string> skip = TakeDashOption(words, "--skip");
    const std::optional<std::string> clone = TakeDashOption(words, "--clone");
    P::Require(words, 1, "next <label> [count] [--reset|--skip N|--clone LABEL2|--release]");
    const std::string label = EnumeratorLabelPrefix + words[0];
    CComPtr<IEnumString> enumerator = session.GroupInterface<IEnumString>(label, IID_IEnumString, "IEnumString");
    if (!enumerator)
        return;
    if (release)
    {
        // The local reference is released before the session drops its own entry.
        enumerator.Release();
        session.ForgetGroup(label);
        return;
    }
    if (reset)
        return session.Result("Reset", enumerator->Reset());
    if (skip)
        return session.Result("Skip", enumerator->Skip(P::Number(*skip)));
    if (clone)
    {
        CComPtr<IEnumString> copy;
        const HRESULT hr = enumerator->Clone(&copy);
        session.Result("Clone", hr);
        if (SUCCEEDED(hr) && copy)
            session.AddGroup(EnumeratorLabelPrefix + *clone, copy, 0);
        return;
    }
    // The default count is 1; texts has one spare slot, so a count of 0 still passes a valid
    // array.
    const ULONG count = words.size() > 1 ? P::Number(words[1]) : 1;
    std::vector<LPOLESTR> texts(count + 1, nullptr);
    ULONG fetched = 0;
    const HRESULT hr = enumerator->Next(count, texts.data(), &fetched);
    session.Result("Next", hr, "fetched=" + std::to_string(fetched));
    // S_FALSE counts as success, so a short final fetch is still printed: "next a 5" with three
    // strings left gives fetched=3 and three item lines.
    for (ULONG i = 0; i < fetched && SUCCEEDED(hr) && i < count; ++i)
    {
        // Each string is freed as its line is printed.
        CComTaskMemPtr<WCHAR> text(texts[i]);
        session.Item(i, S_OK, "name=" + COpcText::Utf8(text));
    }
}

void Position(COpcSession& session, const COpcArguments& arguments)
{
    P::Require(arguments, 1, "position up|down <name>|to <id>|<number> [text]");
    const std::string& direction = arguments[0];
    // up, down and to match without regard to case; any other word is read as a number and cast,
    // e.g. "2" passes 2.
    OPCBROWSEDIRECTION code;
    if (strcasecmp(direction.c_str(), "up") == 0)
        code = OPC_BROWSE_UP;
    else if (strcasecmp(direction.c_str(), "down") == 0)
        code = OPC_BROWSE_DOWN;
    else if (strcasecmp(direction.c_str(), "to") == 0)
        code = OPC_BROWSE_TO;
    else
        code = static_cast<OPCBROWSEDIRECTION>(P::Number(direction));
    CComPtr<IOPCBrowseServerAddressSpace> space = ServerInterface<IOPCBrowseServerAddressSpace>(
        session, IID_IOPCBrowseServerAddressSpace, "IOPCBrowseServerAddressSpace");
    if (!space)
        return;
    // The second word is optional and becomes an empty string when missing.
    const std::wstring text = COpcText::Wide(arguments.size() > 1 ? arguments[1].c_str() : "");
    session.Result("ChangeBrowsePosition", space->ChangeBrowsePosition(code, text.c_str()));
}

void ItemID(COpcSession& session, const COpcArguments& arguments)
{
    P::Require(arguments, 1, "itemid <name>");
    CComPtr<IOPCBrowseServerAddressSpace> space = ServerInterface<IOPCBrowseServerAddressSpace>(
        session, IID_IOPCBrowseServerAddressSpace, "IOPCBrowseServerAddressSpace");
    if (!space)
        return;
    // The name is kept in a mutable buffer because GetItemID takes a non-const string.
    std::wstring name = COpcText::Wide(arguments[0].c_str());
    CComTaskMemPtr<WCHAR> id;
    // The returned ID is server-allocated and freed by id; it is printed only when the call
    // succeeded.
    const HRESULT hr = space->GetItemID(name.data(), &id);
    session.Result("GetItemID", hr, SUCCEEDED(hr) ? "id=" + COpcText::Utf8(id) : std::string());
}

void AccessPaths(COpcSession& session, const COpcArguments& arguments)
{
    P::Require(arguments, 1, "accesspaths <id>");
    CComPtr<IOPCBrowseServerAddressSpace> space = ServerInterface<IOPCBrowseServerAddressSpace>(
        session, IID_IOPCBrowseServerAddressSpace, "IOPCBrowseServerAddressSpace");
    if (!space)
        return;
    CComPtr<IEnumString> enumerator;
    const HRESULT hr = space->BrowseAccessPaths(COpcText::Wide(arguments[0].c_str()).c_str(), &enumerator);
    // enumerator=1 or 0 shows whether the server returned one, and the paths are listed only when
    // it did.
    session.Result("BrowseAccessPaths", hr, std::string("enumerator=") + (enumerator ? "1" : "0"));
    if (enumerator)
        PrintTexts(session, enumerator);
}

// Frees what the element holds.
void ClearElement(OPCBROWSEELEMENT& element)
{
    // Frees both strings, each property's strings and value, and then the property array; the loop
    // also stops on a null array, and freeing a null pointer with CoTaskMemFree does nothing.
    CoTaskMemFree(element.szName);
    CoTaskMemFree(element.szItemID);
    OPCITEMPROPERTIES& properties = element.ItemProperties;
    for (DWORD i = 0; i < properties.dwNumProperties && properties.pItemProperties != nullptr; ++i)
    {
        CoTaskMemFree(properties.pItemProperties[i].szItemID);
        CoTaskMemFree(properties.pItemProperties[i].szDescription);
        VariantClear(&properties.pItemProperties[i].vValue);
    }
    CoTaskMemFree(properties.pItemProperties);
}

// Blanks become %20 so the item ID stays one word on the line: "Tank 1.Level" prints as
// "Tank%201.Level".
std::string Spaceless(const std::string& text)
{
    std::string result;
    for (char c : text)
        result += c == ' ' ? std::string("%20") : std::string(1, c);
    return result;
}

void PrintElement(COpcSession& session, size_t index, const OPCBROWSEELEMENT& element)
{
    const OPCITEMPROPERTIES& properties = element.ItemProperties;
    // The item line carries the properties' hrErrorID as its result code.
    session.Item(index, properties.hrErrorID,
                 "flags=" + std::to_string(element.dwFlagValue) + " props=" +
                     std::to_string(properties.dwNumProperties) + " itemid=" +
                     Spaceless(COpcText::Utf8(element.szItemID)) + " name=" + COpcText::Utf8(element.szName));
    // One line per returned property follows its element, and a value is added only when the
    // variant is not VT_EMPTY.
    for (DWORD i = 0; i < properties.dwNumProperties && properties.pItemProperties != nullptr; ++i)
    {
        const OPCITEMPROPERTY& property = properties.pItemProperties[i];
        std::ostringstream line;
        char hr[16];
        std::snprintf(hr, sizeof hr, "0x%08lX", static_cast<unsigned long>(property.hrErrorID));
        line << "property " << hr << " pid=" << property.dwPropertyID << " vt=" << property.vtDataType;
        if (V_VT(&property.vValue) != VT_EMPTY)
            line << " " << COpcText::Value(property.vValue);
        session.Line(line.str());
    }
}

void Browse3(COpcSession& session, const COpcArguments& arguments)
{
    COpcArguments words = arguments;
    // Later checks override earlier ones in code order: --items beats --branches, and
    // --filter-type N beats both, whatever order they have on the line.
    DWORD filter = OPC_BROWSE_FILTER_ALL;
    if (TakeDashFlag(words, "--branches"))
        filter = OPC_BROWSE_FILTER_BRANCHES;
    if (TakeDashFlag(words, "--items"))
        filter = OPC_BROWSE_FILTER_ITEMS;
    if (auto number = TakeDashOption(words, "--filter-type"))
        filter = P::Number(*number);
    const bool once = TakeDashFlag(words, "--once");
    const bool values = TakeDashFlag(words, "--values");
    const std::optional<std::string> pageWord = TakeDashOption(words, "--page");
    // A page size of 0 is passed when --page is absent.
    const DWORD page = pageWord ? P::Number(*pageWord) : 0;
    // --cp seeds the continuation point, so a browse can resume from a token printed by an earlier
    // call; an empty token starts from the beginning.
    std::wstring token = COpcText::Wide(TakeDashOption(words, "--cp").value_or("").c_str());
    std::wstring name = COpcText::Wide(TakeDashOption(words, "--name").value_or("").c_str());
    std::wstring vendor = COpcText::Wide(TakeDashOption(words, "--vendor").value_or("").c_str());
    const std::string props = TakeDashOption(words, "--props").value_or("");
    const bool all = props == "all";
    std::vector<DWORD> ids;
    // "--props all" asks for all properties with no IDs; any other text goes through NumberList,
    // so "1,5" gives IDs {1, 5}; without --props neither is requested.
    if (!props.empty() && !all)
        for (unsigned long id : NumberList(props))
            ids.push_back(id);
    // The branch is the first remaining word, or an empty string when none is left.
    std::wstring branch = COpcText::Wide(words.empty() ? "" : words[0].c_str());
    CComPtr<IOPCBrowse> browse = ServerInterface<IOPCBrowse>(session, IID_IOPCBrowse, "IOPCBrowse");
    if (!browse)
        return;
    // The ID array is a reference parameter: the proxy refuses NULL even for no IDs.
    DWORD noID = 0;
    // index runs across pages, so element numbers continue from one Browse call to the next.
    size_t index = 0;
    for (;;)
    {
        LPWSTR cp = nullptr;
        // The continuation point is copied into task memory because Browse takes it in and hands a
        // value back through cp.
        if (FAILED(CoTaskAllocStringW(token.c_str(), &cp, false)))
            throw COpcUsageError{"out of memory"};
        BOOL more = FALSE;
        DWORD count = 0;
        OPCBROWSEELEMENT* raw = nullptr;
        const HRESULT hr = browse->Browse(branch.data(), &cp, page, static_cast<OPCBROWSEFILTER>(filter), name.data(),
                                          vendor.data(), all, values, static_cast<DWORD>(ids.size()),
                                          ids.empty() ? &noID : ids.data(), &more, &count, &raw);
        // Whatever cp holds after the call is freed by next at the end of the pass, after token
        // has copied it as the next request's continuation point.
        CComTaskMemPtr<WCHAR> next(cp);
        token = cp != nullptr ? cp : L"";
        session.Result("Browse", hr,
                       "count=" + std::to_string(count) + " more=" + std::to_string(more) + " cp=" +
                           COpcText::Utf8(token.c_str()));
        // Each element is printed and then its own allocations are freed; the element array itself
        // is freed just after.
        for (DWORD i = 0; i < count && raw != nullptr; ++i)
        {
            PrintElement(session, index++, raw[i]);
            ClearElement(raw[i]);
        }
        CoTaskMemFree(raw);
        // Paging stops on failure, with --once, or when no continuation point comes back;
        // otherwise Browse is called again with the new token.
        if (FAILED(hr) || once || token.empty())
            return;
    }
}

// Same table form: command word, usage text and handler; Registration adds them when static
// objects are constructed.
const COpcCommand Commands[] = {
    {"browse", "browse [branch] [--flat] [--filter F] [--type VT] [--rights R]", BrowseTree},
    {"ids", "ids <branch|leaf|flat|number> [--filter F] [--type VT] [--rights R] [--hold LABEL]", ItemIDs},
    {"next", "next <label> [count] [--reset|--skip N|--clone LABEL2|--release]", NextOfHeld},
    {"position", "position up|down <name>|to <id>|<number> [text]", Position},
    {"itemid", "itemid <name>", ItemID},
    {"accesspaths", "accesspaths <id>", AccessPaths},
    {"browse3",
     "browse3 [branch] [--branches|--items] [--page N] [--once|--cp T] [--name F] [--vendor F] "
     "[--props all|ID,ID...] [--values]",
     Browse3},
};
const COpcCommandRegistration Registration(Commands);
} // namespace

// Splits on commas and parses each non-empty piece, so "1,,5" gives {1, 5} and an empty text gives
// no numbers.
std::vector<unsigned long> NumberList(const std::string& text)
{
    std::vector<unsigned long> numbers;
    std::string word;
    std::istringstream stream(text);
    while (std::getline(stream, word, ','))
        if (!word.empty())
            numbers.push_back(P::Number(word));
    return numbers;
}
