// OpcShapeClient.exe: calls every string and array shape of the OPC interfaces on the
// shape server in another process, through the registered proxy/stub DLL, and checks
// what comes back.
//   OpcShapeClient.exe           run every check; one "ok <shape>" or "FAILED <shape>: why"
//                                line each, then "shapes: N ok, M failed"; exit 0 when all pass
//   OpcShapeClient.exe hold <s>  connect, then sleep (a client for the kill test)
//   OpcShapeClient.exe stop      set the server's stop event
#include "idl/OpcCommon.h"
#include "idl/OpcDa.h"
#include "idl/OpcError.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "tests/opcshapes/ShapeData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace OpcShapes;

namespace
{
// Thrown by Expect. RunAll catches it for each check, so one failing check still lets the others
// run.
struct CFailure
{
    std::string why;
};

void Expect(bool condition, const std::string& why)
{
    if (!condition)
        throw CFailure{why};
}

// Formats as 0x and eight uppercase hex digits; for example, S_FALSE gives "0x00000001". That is
// 10 characters plus the terminator, which fits in 16.
std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

void ExpectHr(HRESULT actual, HRESULT expected, const char* call)
{
    Expect(actual == expected, std::string(call) + " returned " + Hex(actual) + ", expected " + Hex(expected));
}

bool SameTime(const FILETIME& a, const FILETIME& b) { return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime; }

// A null actual never matches, even when an empty text is expected.
bool Same(LPCWSTR actual, const std::wstring& expected) { return actual && expected == actual; }

// Owners of the task-allocated arrays the calls hand back.
template <class T, void (*Clear)(T&)>
class COutArray
{
public:
    COutArray() = default;
    COutArray(const COutArray&) = delete;
    COutArray& operator=(const COutArray&) = delete;
    // Clears each of the m_count elements with Clear, then frees the array itself. m_count must
    // equal the number the server filled, or elements are skipped or read past the end.
    ~COutArray()
    {
        if (m_p)
            for (DWORD i = 0; i < m_count; ++i)
                Clear(m_p[i]);
        CoTaskMemFree(m_p);
    }
    // The count that the array will hold once the call filled it.
    T** Out(DWORD count)
    {
        // For a count known before the call, Out(count) is passed as the out-parameter. For a
        // count the call returns, the caller receives a raw pointer and stores it through
        // Out(count) afterwards.
        m_count = count;
        return &m_p;
    }
    T& operator[](DWORD i) const { return m_p[i]; }
    // True once a call has handed back an array.
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
    DWORD m_count = 0;
};

// Each Clear releases what the server allocated inside one element: task-memory pointers with
// CoTaskMemFree and VARIANTs with VariantClear.
void ClearVariant(VARIANT& v) { VariantClear(&v); }
void ClearString(LPWSTR& s) { CoTaskMemFree(s); }
void ClearItemState(OPCITEMSTATE& s) { VariantClear(&s.vDataValue); }
void ClearItemResult(OPCITEMRESULT& r) { CoTaskMemFree(r.pBlob); }
void ClearAttributes(OPCITEMATTRIBUTES& a)
{
    CoTaskMemFree(a.szAccessPath);
    CoTaskMemFree(a.szItemID);
    CoTaskMemFree(a.pBlob);
    VariantClear(&a.vEUInfo);
}
void ClearProperties(OPCITEMPROPERTIES& p)
{
    // The null check means a block with a count but no array frees nothing inside it.
    for (DWORD i = 0; p.pItemProperties && i < p.dwNumProperties; ++i) {
        CoTaskMemFree(p.pItemProperties[i].szItemID);
        CoTaskMemFree(p.pItemProperties[i].szDescription);
        VariantClear(&p.pItemProperties[i].vValue);
    }
    CoTaskMemFree(p.pItemProperties);
}
void ClearElement(OPCBROWSEELEMENT& e)
{
    CoTaskMemFree(e.szName);
    CoTaskMemFree(e.szItemID);
    ClearProperties(e.ItemProperties);
}
// Used for elements such as HRESULT, WORD and FILETIME that own nothing.
template <class T>
void ClearNothing(T&) {}

using CVariants = COutArray<VARIANT, ClearVariant>;
using CStrings = COutArray<LPWSTR, ClearString>;
using CErrors = COutArray<HRESULT, ClearNothing<HRESULT>>;

// Checks one item's property block against texts built from each property ID. A null ids skips the
// ID comparison. When values is false, every value must arrive as VT_EMPTY.
void ExpectProperties(const OPCITEMPROPERTIES& props, const std::wstring& itemId, DWORD count, const DWORD* ids, bool values,
                      const std::string& where)
{
    Expect(props.hrErrorID == S_OK, where + ": property error " + Hex(props.hrErrorID));
    Expect(props.dwNumProperties == count && props.pItemProperties, where + ": property count");
    for (DWORD i = 0; i < count; ++i) {
        const OPCITEMPROPERTY& p = props.pItemProperties[i];
        std::string at = where + " property " + std::to_string(i);
        Expect(!ids || p.dwPropertyID == ids[i], at + ": ID");
        Expect(Same(p.szItemID, PropertyText(p.dwPropertyID, itemId)), at + ": item ID text");
        Expect(Same(p.szDescription, PropertyText(p.dwPropertyID, L"description")), at + ": description");
        if (values)
            Expect(IsItemValue(p.dwPropertyID, p.vValue), at + ": value");
        else
            Expect(p.vValue.vt == VT_EMPTY, at + ": value without asking");
    }
}

// Runs each interface shape against the server's IUnknown, which main keeps alive. No reference is
// taken here.
class CShapeChecks
{
public:
    explicit CShapeChecks(IUnknown* server) : m_server(server) {}

    // Runs the checks in table order, printing ok or FAILED with the reason for each, then the
    // totals. Returns 1 if any check failed.
    int RunAll()
    {
        const std::pair<const char*, std::function<void()>> checks[] = {
            {"in string, non-ASCII (SetClientName) and struct with out string (GetStatus)", [&] { ClientNameAndStatus(); }},
            {"out string (IOPCCommon::GetErrorString)", [&] { CommonErrorString(); }},
            {"out string (IOPCServer::GetErrorString)", [&] { ServerErrorString(); }},
            {"out array counted on output (QueryAvailableLocaleIDs)", [&] { LocaleIds(); }},
            {"in string and IEnumString (ChangeBrowsePosition, BrowseOPCItemIDs)", [&] { EnumString(); }},
            {"in LPWSTR, out string (GetItemID)", [&] { ItemId(); }},
            {"out string arrays counted on output (QueryAvailableProperties)", [&] { AvailableProperties(); }},
            {"out VARIANT array with SAFEARRAY (GetItemProperties)", [&] { ItemProperties(); }},
            {"out string array with NULL entries (LookupItemIDs)", [&] { LookupItemIds(); }},
            {"in string array, nested property arrays (IOPCBrowse::GetProperties)", [&] { BrowseGetProperties(); }},
            {"in/out continuation point, browse elements (IOPCBrowse::Browse)", [&] { BrowsePages(); }},
            {"invalid continuation point", [&] { BrowseInvalidContinuation(); }},
            {"in string array, VARIANT/WORD/FILETIME out arrays (IOPCItemIO::Read)", [&] { ItemIoRead(); }},
            {"in struct array with VARIANTs (IOPCItemIO::WriteVQT)", [&] { ItemIoWrite(); }},
            {"group: struct arrays with strings and blobs (AddItems)", [&] { AddItems(); }},
            {"group: item state array with VARIANTs (IOPCSyncIO::Read)", [&] { SyncRead(); }},
            {"group: in VARIANT array with SAFEARRAY (IOPCSyncIO::Write)", [&] { SyncWrite(); }},
            {"group: out string among out values (GetState)", [&] { GroupState(); }},
            {"group: custom enumerator of structs (IEnumOPCItemAttributes)", [&] { ItemAttributes(); }},
        };
        int ok = 0, failed = 0;
        for (const auto& [name, check] : checks) {
            try {
                check();
                std::printf("ok %s\n", name);
                ++ok;
            } catch (const CFailure& failure) {
                std::printf("FAILED %s: %s\n", name, failure.why.c_str());
                ++failed;
            }
        }
        std::printf("shapes: %d ok, %d failed\n", ok, failed);
        return failed ? 1 : 0;
    }

private:
    // A missing interface throws CFailure, so the check stops at its first step.
    template <class I>
    CComPtr<I> Get(REFIID iid)
    {
        CComPtr<I> p;
        HRESULT hr = m_server->QueryInterface(iid, reinterpret_cast<void**>(&p));
        ExpectHr(hr, S_OK, "QueryInterface");
        return p;
    }

    // Sets a client name with non-ASCII text, then checks every field of the status block.
    // szVendorInfo must be the text VendorText builds from that name, which shows the string
    // reached the server intact.
    void ClientNameAndStatus()
    {
        auto common = Get<IOPCCommon>(IID_IOPCCommon);
        std::wstring name = std::wstring(L"client ") + NonAscii;
        ExpectHr(common->SetClientName(name.c_str()), S_OK, "SetClientName");
        auto server = Get<IOPCServer>(IID_IOPCServer);
        CComTaskMemPtr<OPCSERVERSTATUS> status;
        ExpectHr(server->GetStatus(&status), S_OK, "GetStatus");
        Expect(status.Get() != nullptr, "no status");
        // The vendor string is a separate allocation inside the status block, so it gets its own
        // owner and is freed with it.
        CComTaskMemPtr<WCHAR> vendor(status.Get()->szVendorInfo);
        Expect(SameTime(status.Get()->ftStartTime, TimeOf(0)), "ftStartTime");
        Expect(SameTime(status.Get()->ftCurrentTime, TimeOf(60)), "ftCurrentTime");
        Expect(SameTime(status.Get()->ftLastUpdateTime, TimeOf(30)), "ftLastUpdateTime");
        Expect(status.Get()->dwServerState == OPC_STATUS_RUNNING, "dwServerState");
        Expect(status.Get()->dwGroupCount == GroupCount && status.Get()->dwBandWidth == BandWidth, "counts");
        Expect(status.Get()->wMajorVersion == MajorVersion && status.Get()->wMinorVersion == MinorVersion &&
                   status.Get()->wBuildNumber == BuildNumber, "version");
        Expect(Same(vendor, VendorText(name)), "szVendorInfo does not carry the client name");
    }

    void CommonErrorString()
    {
        auto common = Get<IOPCCommon>(IID_IOPCCommon);
        CComTaskMemPtr<WCHAR> text;
        ExpectHr(common->GetErrorString(OPC_E_UNKNOWNITEMID, &text), S_OK, "GetErrorString");
        Expect(Same(text, ErrorText(OPC_E_UNKNOWNITEMID)), "wrong text");
    }

    void ServerErrorString()
    {
        auto server = Get<IOPCServer>(IID_IOPCServer);
        CComTaskMemPtr<WCHAR> text;
        ExpectHr(server->GetErrorString(OPC_E_BADRIGHTS, 0x409, &text), S_OK, "GetErrorString");
        Expect(Same(text, ErrorText(OPC_E_BADRIGHTS)), "wrong text");
    }

    void LocaleIds()
    {
        auto common = Get<IOPCCommon>(IID_IOPCCommon);
        DWORD count = 0;
        CComTaskMemPtr<LCID> ids;
        ExpectHr(common->QueryAvailableLocaleIDs(&count, &ids), S_OK, "QueryAvailableLocaleIDs");
        // Exactly two locale IDs are expected, in the order 0x800, 0x409.
        Expect(count == 2 && ids[0] == 0x800 && ids[1] == 0x409, "locale IDs");
    }

    // Asks the enumerator for one more name than exist, so Next must return S_FALSE with exactly
    // BrowseElementCount names. Each name is position + ElementName(i) + filter. It then checks
    // Reset and a single Next.
    void EnumString()
    {
        auto browse = Get<IOPCBrowseServerAddressSpace>(IID_IOPCBrowseServerAddressSpace);
        std::wstring position = std::wstring(L"pos") + NonAscii + L".";
        ExpectHr(browse->ChangeBrowsePosition(OPC_BROWSE_TO, position.c_str()), S_OK, "ChangeBrowsePosition");
        CComPtr<IEnumString> names;
        std::wstring filter = L"*\u00df";
        ExpectHr(browse->BrowseOPCItemIDs(OPC_FLAT, filter.c_str(), VT_EMPTY, 0, &names), S_OK, "BrowseOPCItemIDs");
        Expect(names.Get() != nullptr, "no enumerator");
        LPOLESTR got[BrowseElementCount + 1] = {};
        ULONG fetched = 0;
        ExpectHr(names->Next(BrowseElementCount + 1, got, &fetched), S_FALSE, "Next");
        bool all = fetched == BrowseElementCount;
        for (ULONG i = 0; i < fetched; ++i) {
            all = all && Same(got[i], position + ElementName(i) + filter);
            // Every fetched name is freed, including names that did not match.
            CoTaskMemFree(got[i]);
        }
        Expect(all, "names");
        ExpectHr(names->Reset(), S_OK, "Reset");
        LPOLESTR one = nullptr;
        // COM lets the fetched count be null only when one element is requested.
        ExpectHr(names->Next(1, &one, nullptr), S_OK, "Next(1, NULL fetched)");
        CComTaskMemPtr<WCHAR> first(one);
        Expect(Same(first, position + ElementName(0) + filter), "first name after Reset");
    }

    void ItemId()
    {
        auto browse = Get<IOPCBrowseServerAddressSpace>(IID_IOPCBrowseServerAddressSpace);
        std::wstring data = std::wstring(L"leaf") + NonAscii;
        CComTaskMemPtr<WCHAR> id;
        // The interface takes a non-const LPWSTR, hence the const_cast.
        ExpectHr(browse->GetItemID(const_cast<LPWSTR>(data.c_str()), &id), S_OK, "GetItemID");
        Expect(Same(id, ItemIdOf(data)), "item ID");
    }

    void AvailableProperties()
    {
        auto props = Get<IOPCItemProperties>(IID_IOPCItemProperties);
        std::wstring item = std::wstring(L"item") + NonAscii;
        DWORD count = 0;
        CComTaskMemPtr<DWORD> ids;
        CStrings texts;
        CComTaskMemPtr<VARTYPE> types;
        // The count arrives with the arrays: the owner learns it after the call.
        LPWSTR* rawTexts = nullptr;
        HRESULT hr = props->QueryAvailableProperties(const_cast<LPWSTR>(item.c_str()), &count, &ids, &rawTexts, &types);
        *texts.Out(count) = rawTexts;
        ExpectHr(hr, S_OK, "QueryAvailableProperties");
        Expect(count == PropertyCount && ids && types && texts, "arrays");
        for (DWORD i = 0; i < count; ++i)
            Expect(Same(texts[i], PropertyText(ids[i], item)), "description " + std::to_string(i));
        // The third ID must be 5000 plus the item ID's length in wchar_t units.
        Expect(ids[0] == OPC_PROPERTY_DATATYPE && ids[1] == OPC_PROPERTY_DESCRIPTION && ids[2] == 5000 + item.size(), "IDs");
        Expect(types[2] == PropertyTypeOf(ids[2]), "types");
    }

    // Picks the expected type by ID modulo 3; for example, ID 5003 gives 2, which is VT_ARRAY |
    // VT_BSTR.
    static VARTYPE PropertyTypeOf(DWORD id)
    {
        static const VARTYPE types[] = {VT_I4, VT_BSTR, VT_ARRAY | VT_BSTR};
        return types[id % 3];
    }

    // IDs 3, 4 and 5 must give values. ID 0 must fail with OPC_E_INVALID_PID and an empty value,
    // which makes the whole call S_FALSE.
    void ItemProperties()
    {
        auto props = Get<IOPCItemProperties>(IID_IOPCItemProperties);
        DWORD ids[] = {3, 4, 5, 0};
        CVariants values;
        CErrors errors;
        HRESULT hr = props->GetItemProperties(const_cast<LPWSTR>(L"x"), 4, ids, values.Out(4), errors.Out(4));
        ExpectHr(hr, S_FALSE, "GetItemProperties");
        for (DWORD i = 0; i < 3; ++i)
            Expect(errors[i] == S_OK && IsItemValue(ids[i], values[i]), "value " + std::to_string(i));
        Expect(errors[3] == OPC_E_INVALID_PID && values[3].vt == VT_EMPTY, "unknown property");
    }

    void LookupItemIds()
    {
        auto props = Get<IOPCItemProperties>(IID_IOPCItemProperties);
        std::wstring item = std::wstring(L"item") + NonAscii;
        DWORD ids[] = {100, 0, 101};
        CStrings texts;
        CErrors errors;
        HRESULT hr = props->LookupItemIDs(const_cast<LPWSTR>(item.c_str()), 3, ids, texts.Out(3), errors.Out(3));
        ExpectHr(hr, S_FALSE, "LookupItemIDs");
        Expect(Same(texts[0], PropertyText(100, item)) && Same(texts[2], PropertyText(101, item)), "texts");
        // The failed ID 0 must leave a null entry among the returned strings. CoTaskMemFree
        // ignores null, so the owner can free every entry.
        Expect(texts[1] == nullptr && errors[1] == OPC_E_INVALID_PID, "NULL entry");
    }

    // Sends two item IDs (one non-ASCII) and asks for properties 7 and 8 with values. Each item's
    // nested block must carry those IDs in order.
    void BrowseGetProperties()
    {
        auto browse = Get<IOPCBrowse>(IID_IOPCBrowse);
        std::wstring a = std::wstring(L"a") + NonAscii, b = L"b";
        LPWSTR items[] = {const_cast<LPWSTR>(a.c_str()), const_cast<LPWSTR>(b.c_str())};
        DWORD ids[] = {7, 8};
        COutArray<OPCITEMPROPERTIES, ClearProperties> props;
        ExpectHr(browse->GetProperties(2, items, TRUE, 2, ids, props.Out(2)), S_OK, "GetProperties");
        ExpectProperties(props[0], a, 2, ids, true, "item 0");
        ExpectProperties(props[1], b, 2, ids, true, "item 1");
    }

    // Follows the continuation point page by page, for at most 10 pages, counting elements across
    // pages in next. Each page holds 1 to BrowsePageSize elements, and elements alternate between
    // items (even) and branches (odd). The last page must clear the continuation point, and every
    // element must have been seen.
    void BrowsePages()
    {
        auto browse = Get<IOPCBrowse>(IID_IOPCBrowse);
        std::wstring parent = std::wstring(L"p") + NonAscii + L".";
        std::wstring filter = L"\u00e9";
        CComTaskMemPtr<WCHAR> continuation;
        DWORD next = 0;
        // A top-level [in, size_is] array is a reference pointer: never NULL, even when empty.
        DWORD noProperty = 0;
        for (int page = 0; page < 10; ++page) {
            std::string at = "page " + std::to_string(page);
            BOOL more = TRUE;
            DWORD count = 0;
            COutArray<OPCBROWSEELEMENT, ClearElement> elements;
            OPCBROWSEELEMENT* raw = nullptr;
            // The in/out point goes to the call without an owner, since the server may free it and
            // return a new one.
            LPWSTR point = continuation.Detach();
            // Values on odd pages only, so both forms of the nested properties travel.
            HRESULT hr = browse->Browse(const_cast<LPWSTR>(parent.c_str()), &point, 0, OPC_BROWSE_FILTER_ALL,
                                        const_cast<LPWSTR>(filter.c_str()), const_cast<LPWSTR>(L""), TRUE, page % 2, 0,
                                        &noProperty, &more, &count, &raw);
            // Whatever came back, a new point or null, is owned again and freed on the next pass
            // or at the end.
            continuation.Attach(point);
            *elements.Out(count) = raw;
            ExpectHr(hr, S_OK, "Browse");
            Expect(count >= 1 && count <= BrowsePageSize && raw, at + ": element count " + std::to_string(count));
            for (DWORD i = 0; i < count; ++i, ++next) {
                const OPCBROWSEELEMENT& e = elements[i];
                std::string where = at + " element " + std::to_string(i);
                Expect(Same(e.szName, ElementName(next) + filter), where + ": name");
                Expect(Same(e.szItemID, parent + ElementItemId(next)), where + ": item ID");
                Expect(e.dwFlagValue == (next % 2 ? OPC_BROWSE_HASCHILDREN : OPC_BROWSE_ISITEM), where + ": flags");
                // Property values are asked for only on odd pages, so the blocks arrive with
                // values on those pages and without them on the others.
                ExpectProperties(e.ItemProperties, ElementItemId(next), PropertyCount, nullptr, page % 2, where);
            }
            if (!more) {
                Expect(continuation.Get() == nullptr, at + ": continuation point left after the last page");
                break;
            }
            // Before the next page, the point must name the position after the elements seen so
            // far.
            Expect(Same(continuation, ContinuationAfter(next)), at + ": continuation point");
        }
        Expect(next == BrowseElementCount, "browsed " + std::to_string(next) + " elements");
    }

    // Sends an unknown continuation point in task memory. The call must fail with
    // OPC_E_INVALIDCONTINUATIONPOINT and return no elements.
    void BrowseInvalidContinuation()
    {
        auto browse = Get<IOPCBrowse>(IID_IOPCBrowse);
        std::wstring bad = L"no such point";
        CComTaskMemPtr<WCHAR> point;
        if (!point.Allocate(bad.size() + 1))
            throw CFailure{"out of memory"};
        std::wmemcpy(point.Get(), bad.c_str(), bad.size() + 1);
        BOOL more = FALSE;
        DWORD count = 5;
        DWORD noProperty = 0;
        OPCBROWSEELEMENT* raw = nullptr;
        LPWSTR inout = point.Detach();
        HRESULT hr = browse->Browse(const_cast<LPWSTR>(L""), &inout, 0, OPC_BROWSE_FILTER_ALL, const_cast<LPWSTR>(L""),
                                    const_cast<LPWSTR>(L""), FALSE, FALSE, 0, &noProperty, &more, &count, &raw);
        // Whatever the server left in the in/out point is owned again so that it is freed.
        point.Attach(inout);
        ExpectHr(hr, OPC_E_INVALIDCONTINUATIONPOINT, "Browse");
        Expect(raw == nullptr, "elements after a failure");
    }

    void ItemIoRead()
    {
        auto io = Get<IOPCItemIO>(IID_IOPCItemIO);
        // lengths 3, 4 and 5 give an integer, a text and a text array
        LPCWSTR ids[] = {L"abc", L"ab\u00e4d", L"abcd\u20ac"};
        DWORD ages[] = {0, 1000, 0xFFFFFFFF};
        CVariants values;
        COutArray<WORD, ClearNothing<WORD>> qualities;
        COutArray<FILETIME, ClearNothing<FILETIME>> times;
        CErrors errors;
        ExpectHr(io->Read(3, ids, ages, values.Out(3), qualities.Out(3), times.Out(3), errors.Out(3)), S_OK, "Read");
        for (DWORD i = 0; i < 3; ++i) {
            // The handle is the ID's length in wchar_t units: "abc" gives 3, and the other two
            // give 4 and 5, because each of their characters is one unit.
            DWORD handle = static_cast<DWORD>(wcslen(ids[i]));
            Expect(IsItemValue(handle, values[i]), "value " + std::to_string(i));
            Expect(qualities[i] == GoodQuality && errors[i] == S_OK, "quality " + std::to_string(i));
            Expect(SameTime(times[i], TimeOf(handle)), "timestamp " + std::to_string(i));
        }
    }

    // Writes three valid entries plus a fourth for "abc" with quality 0. Only that last entry must
    // fail with OPC_E_BADTYPE, making the call S_FALSE.
    void ItemIoWrite()
    {
        auto io = Get<IOPCItemIO>(IID_IOPCItemIO);
        LPCWSTR ids[] = {L"abc", L"ab\u00e4d", L"abcd\u20ac", L"abc"};
        OPCITEMVQT vqt[4] = {};
        for (DWORD i = 0; i < 4; ++i) {
            DWORD handle = static_cast<DWORD>(wcslen(ids[i]));
            Expect(MakeItemValue(handle, &vqt[i].vDataValue), "out of memory");
            vqt[i].bQualitySpecified = TRUE;
            vqt[i].wQuality = GoodQuality;
            vqt[i].bTimeStampSpecified = TRUE;
            vqt[i].ftTimeStamp = TimeOf(handle);
        }
        vqt[3].wQuality = 0;  // the server must see the difference
        CErrors errors;
        HRESULT hr = io->WriteVQT(4, ids, vqt, errors.Out(4));
        // The values are cleared before any check can throw, so a failed check does not skip the
        // clearing.
        for (OPCITEMVQT& v : vqt)
            VariantClear(&v.vDataValue);
        ExpectHr(hr, S_FALSE, "WriteVQT");
        Expect(errors[0] == S_OK && errors[1] == S_OK && errors[2] == S_OK && errors[3] == OPC_E_BADTYPE, "errors");
    }

    // Each call adds a new group (update rate 250, client handle 77, LCID 0x409, no deadband) and
    // requires the server to keep the rate at 250.
    CComPtr<IOPCItemMgt> Group()
    {
        auto server = Get<IOPCServer>(IID_IOPCServer);
        std::wstring name = std::wstring(L"group ") + NonAscii;
        OPCHANDLE hServer = 0;
        DWORD revised = 0;
        LONG bias = 0;
        CComPtr<IOPCItemMgt> group;
        ExpectHr(server->AddGroup(name.c_str(), TRUE, 250, 77, &bias, nullptr, 0x409, &hServer, &revised, IID_IOPCItemMgt,
                                  reinterpret_cast<IUnknown**>(&group)),
                 S_OK, "AddGroup");
        Expect(group.Get() && revised == 250, "group");
        return group;
    }

    void AddItems(CComPtr<IOPCItemMgt>& group, DWORD count)
    {
        std::vector<std::wstring> ids;
        std::vector<OPCITEMDEF> defs(count);
        BYTE blob[] = {1, 2, 3};
        for (DWORD i = 0; i < count; ++i)
            ids.push_back(L"item " + std::to_wstring(i) + NonAscii);
        for (DWORD i = 0; i < count; ++i) {
            defs[i].szAccessPath = const_cast<LPWSTR>(i % 2 ? L"" : L"path\u00e4");
            defs[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
            defs[i].bActive = TRUE;
            defs[i].hClient = 1000 + i;
            defs[i].dwBlobSize = i == 1 ? sizeof blob : 0;
            defs[i].pBlob = i == 1 ? blob : nullptr;
        }
        COutArray<OPCITEMRESULT, ClearItemResult> results;
        CErrors errors;
        ExpectHr(group->AddItems(count, defs.data(), results.Out(count), errors.Out(count)), S_OK, "AddItems");
        for (DWORD i = 0; i < count; ++i) {
            Expect(errors[i] == S_OK && results[i].hServer == i + 1, "result " + std::to_string(i));
            Expect(results[i].dwBlobSize == defs[i].dwBlobSize, "blob size " + std::to_string(i));
        }
        // Only item 1 has a blob, so the byte check needs at least two items.
        if (count > 1)
            Expect(results[1].pBlob && results[1].pBlob[0] == 3 && results[1].pBlob[2] == 1, "blob bytes");
    }

    void AddItems()
    {
        auto group = Group();
        AddItems(group, 3);
    }

    // Handles 1 to 3 are the server handles that AddItems must have assigned. Each state must echo
    // client handle 1000 + i.
    void SyncRead()
    {
        auto group = Group();
        AddItems(group, 3);
        CComPtr<IOPCSyncIO> io;
        ExpectHr(group->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io)), S_OK, "QueryInterface");
        OPCHANDLE handles[] = {1, 2, 3};
        COutArray<OPCITEMSTATE, ClearItemState> states;
        CErrors errors;
        ExpectHr(io->Read(OPC_DS_DEVICE, 3, handles, states.Out(3), errors.Out(3)), S_OK, "Read");
        for (DWORD i = 0; i < 3; ++i) {
            const OPCITEMSTATE& s = states[i];
            Expect(s.hClient == 1000 + i && s.wQuality == GoodQuality && errors[i] == S_OK, "state " + std::to_string(i));
            Expect(IsItemValue(handles[i], s.vDataValue), "value " + std::to_string(i));
            Expect(SameTime(s.ftTimeStamp, TimeOf(handles[i])), "timestamp " + std::to_string(i));
        }
    }

    // Writes handles 3 to 6 without adding items first. Only the fourth value, cleared to
    // VT_EMPTY, must fail.
    void SyncWrite()
    {
        auto group = Group();
        CComPtr<IOPCSyncIO> io;
        ExpectHr(group->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io)), S_OK, "QueryInterface");
        OPCHANDLE handles[] = {3, 4, 5, 6};
        VARIANT values[4];
        for (DWORD i = 0; i < 4; ++i)
            Expect(MakeItemValue(handles[i], &values[i]), "out of memory");
        VariantClear(&values[3]);  // VT_EMPTY does not match handle 6's integer
        CErrors errors;
        HRESULT hr = io->Write(4, handles, values, errors.Out(4));
        // As in ItemIoWrite, the values are freed before the result is checked.
        for (VARIANT& v : values)
            VariantClear(&v);
        ExpectHr(hr, S_FALSE, "Write");
        Expect(errors[0] == S_OK && errors[1] == S_OK && errors[2] == S_OK && errors[3] == OPC_E_BADTYPE, "errors");
    }

    // The expected bias, deadband, LCID and server handle differ from what Group passed to
    // AddGroup (no bias value, no deadband, LCID 0x409). The check therefore tests what the server
    // reports, not an echo of the inputs.
    void GroupState()
    {
        auto group = Group();
        CComPtr<IOPCGroupStateMgt> state;
        ExpectHr(group->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&state)), S_OK, "QueryInterface");
        DWORD rate = 0, lcid = 0;
        BOOL active = FALSE;
        LONG bias = 0;
        FLOAT deadband = 0;
        OPCHANDLE hClient = 0, hServer = 0;
        CComTaskMemPtr<WCHAR> name;
        ExpectHr(state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &hClient, &hServer), S_OK, "GetState");
        Expect(Same(name, std::wstring(L"group ") + NonAscii), "name");
        Expect(rate == 250 && active && bias == -60 && deadband == 12.5f && lcid == 0x800 && hClient == 77 && hServer == 1,
               "values");
    }

    // Asks for 5 attributes when only 3 items exist, so the call must return S_FALSE with 3. Each
    // attribute's EU info must be the value for its server handle. A clone, reset and skipped by
    // 2, must then yield the third item.
    void ItemAttributes()
    {
        auto group = Group();
        AddItems(group, 3);
        CComPtr<IEnumOPCItemAttributes> items;
        ExpectHr(group->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<IUnknown**>(&items)), S_OK,
                 "CreateEnumerator");
        ULONG fetched = 0;
        OPCITEMATTRIBUTES* raw = nullptr;
        HRESULT hr = items->Next(5, &raw, &fetched);
        // The fetched count is known only after Next, so the array is handed to its owner
        // afterwards.
        COutArray<OPCITEMATTRIBUTES, ClearAttributes> attributes;
        *attributes.Out(fetched) = raw;
        ExpectHr(hr, S_FALSE, "Next");
        Expect(fetched == 3, "fetched " + std::to_string(fetched));
        for (DWORD i = 0; i < fetched; ++i) {
            const OPCITEMATTRIBUTES& a = attributes[i];
            Expect(Same(a.szItemID, L"item " + std::to_wstring(i) + NonAscii), "item ID " + std::to_string(i));
            Expect(Same(a.szAccessPath, i % 2 ? L"" : L"path\u00e4"), "access path " + std::to_string(i));
            Expect(a.hClient == 1000 + i && a.hServer == i + 1, "handles " + std::to_string(i));
            Expect(IsItemValue(a.hServer, a.vEUInfo), "EU info " + std::to_string(i));
        }
        CComPtr<IEnumOPCItemAttributes> clone;
        ExpectHr(items->Clone(&clone), S_OK, "Clone");
        ExpectHr(clone->Reset(), S_OK, "Reset");
        ExpectHr(clone->Skip(2), S_OK, "Skip");
        OPCITEMATTRIBUTES* last = nullptr;
        hr = clone->Next(1, &last, &fetched);
        COutArray<OPCITEMATTRIBUTES, ClearAttributes> lastOwner;
        *lastOwner.Out(fetched) = last;
        ExpectHr(hr, S_OK, "Next after Skip");
        Expect(fetched == 1 && lastOwner[0].hServer == 3, "item after Skip");
    }

    // Not owned; main's CComPtr keeps the server alive while checks run.
    IUnknown* m_server;
};

// Needs neither COM nor a server connection, only the event's modify right. A missing event is
// reported but still exits 0.
int Stop()
{
    HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, StopEventName);
    if (!stop) {
        std::printf("no server running\n");
        return 0;
    }
    SetEvent(stop);
    CloseHandle(stop);
    std::printf("stop event set\n");
    return 0;
}
}

int main(int argc, char** argv)
{
    // Unbuffered output makes each line appear at once, even if the process is killed while
    // holding.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // stop is handled before COM starts, since it only sets an event.
    if (argc > 1 && std::strcmp(argv[1], "stop") == 0)
        return Stop();
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        std::printf("CoInitializeEx failed: %s\n", Hex(hr).c_str());
        return 2;
    }
    int result = 0;
    {
        CComPtr<IUnknown> server;
        // CLSCTX_LOCAL_SERVER forces the out-of-process server, so every call goes through the
        // proxy/stub.
        hr = CoCreateInstance(ServerClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&server));
        if (FAILED(hr)) {
            std::printf("CoCreateInstance failed: %s\n", Hex(hr).c_str());
            result = 3;
        } else if (argc > 2 && std::strcmp(argv[1], "hold") == 0) {
            std::printf("holding the server\n");
            Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
        } else {
            result = CShapeChecks(server).RunAll();
        }
    }
    CoUninitialize();
    // Exit codes: 0 if all checks pass, 1 if any check fails, 2 if CoInitializeEx fails, 3 if the
    // server cannot be created.
    return result;
}
