/*
 * Answers each OPC server call with values built from its arguments and the generators of
 * ShapeData.h, so that a client can check every string and array shape after it has crossed a
 * process boundary. Each COM method runs its body through Guarded, fills its out-arrays with
 * CTaskArray and TaskString, and hands them to the caller with Detach only once they are complete.
 * The property helpers in the unnamed namespace are shared by the IOPCItemProperties and
 * IOPCBrowse methods. The item value of a property ID, or of an item ID's length, is what Read
 * returns and what WriteVQT expects back. The client name, browse position and locale are the
 * member state, set under m_lock.
 */
#include "tests/opcshapes/ShapeServer.h"

#include "idl/OpcError.h"
#include "tests/opcshapes/ShapeAlloc.h"
#include "tests/opcshapes/ShapeData.h"
#include "tests/opcshapes/ShapeEnumString.h"
#include "tests/opcshapes/ShapeGroup.h"

#include <cwchar>

namespace OpcShapes
{
namespace
{
// The properties of an item: IDs 1, 101 and 5000 + length of the item ID; each value is
// the item value of its ID (so integers, texts and text arrays all travel).
DWORD PropertyId(DWORD index, const std::wstring& itemId)
{
    // Indices 0 and 1 map to the two fixed OPC property IDs. Every higher index gives the same ID,
    // 5000 plus the item ID's length, so "abc" yields 5003.
    static const DWORD fixed[] = {OPC_PROPERTY_DATATYPE, OPC_PROPERTY_DESCRIPTION};
    return index < 2 ? fixed[index] : 5000 + static_cast<DWORD>(itemId.size());
}

// Picks the VARTYPE by the ID modulo 3. ID 1 gives VT_BSTR and 101 gives VT_ARRAY | VT_BSTR. 5003
// (item ID "abc") gives 5003 % 3 = 2, also a text array, while a four-character ID gives 5004 % 3
// = 0, which is VT_I4.
VARTYPE PropertyType(DWORD id)
{
    static const VARTYPE types[] = {VT_I4, VT_BSTR, VT_ARRAY | VT_BSTR};
    return types[id % 3];
}

// Fills one OPCITEMPROPERTY with task-allocated texts. The value is added only when withValue is
// set, and a failed MakeItemValue becomes std::bad_alloc, so the enclosing Guarded returns
// E_OUTOFMEMORY.
void FillProperty(OPCITEMPROPERTY& p, DWORD id, const std::wstring& itemId, bool withValue)
{
    p.vtDataType = PropertyType(id);
    p.dwPropertyID = id;
    p.szItemID = TaskString(PropertyText(id, itemId));
    p.szDescription = TaskString(PropertyText(id, L"description"));
    p.hrErrorID = S_OK;
    if (withValue && !MakeItemValue(id, &p.vValue))
        throw std::bad_alloc();
}

// With all set, the IDs come from PropertyId for PropertyCount indices and ids is not read.
// Otherwise the caller's count IDs are used as given, and unknown IDs are not checked.
void FillProperties(OPCITEMPROPERTIES& props, const std::wstring& itemId, bool all, DWORD count, const DWORD* ids,
                    bool withValues)
{
    DWORD n = all ? PropertyCount : count;
    props.dwNumProperties = n;
    props.hrErrorID = S_OK;
    // Zero properties leave pItemProperties as it was, and nothing is allocated.
    if (!n)
        return;
    props.pItemProperties = TaskArray<OPCITEMPROPERTY>(n);
    for (DWORD i = 0; i < n; ++i)
        FillProperty(props.pItemProperties[i], all ? PropertyId(i, itemId) : ids[i], itemId, withValues);
}
}

// The active flag, time bias, deadband and locale are ignored. The group keeps its name (empty for
// null), its client handle and the requested rate.
HRESULT CShapeServer::AddGroup(LPCWSTR name, BOOL, DWORD requestedRate, OPCHANDLE hClientGroup, LONG*, FLOAT*, DWORD,
                               OPCHANDLE* hServerGroup, DWORD* revisedRate, REFIID iid, IUnknown** unknown)
{
    return Guarded([&] {
        if (!hServerGroup || !revisedRate || !unknown)
            return E_INVALIDARG;
        *unknown = nullptr;
        auto* group = new CShapeGroup(name ? name : L"", hClientGroup, requestedRate);
        // The temporary reference keeps the new group alive through QueryInterface. After Release
        // the caller holds the only reference, or none is left if QueryInterface failed.
        group->AddRef();
        HRESULT hr = group->QueryInterface(iid, reinterpret_cast<void**>(unknown));
        group->Release();
        *hServerGroup = 1;
        *revisedRate = requestedRate;
        // The server handle is always 1 and the rate is echoed unchanged. Both are written even
        // when QueryInterface failed, and its result is what the call returns.
        return hr;
    });
}

HRESULT CShapeServer::GetErrorString(HRESULT code, LCID, LPWSTR* text)
{
    return Guarded([&] {
        if (!text)
            return E_INVALIDARG;
        *text = TaskString(ErrorText(code));
        return S_OK;
    });
}

// No group can be found by name. The out pointer is cleared and E_INVALIDARG is returned for every
// name.
HRESULT CShapeServer::GetGroupByName(LPCWSTR, REFIID, IUnknown** unknown)
{
    if (unknown)
        *unknown = nullptr;
    return E_INVALIDARG;
}

// Fills a fixed status with times from TimeOf at 0, 60 and 30. The vendor text is built from the
// client name, which is why the lock is taken.
HRESULT CShapeServer::GetStatus(OPCSERVERSTATUS** status)
{
    return Guarded([&] {
        if (!status)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        CTaskArray<OPCSERVERSTATUS> s(1);
        s[0].ftStartTime = TimeOf(0);
        s[0].ftCurrentTime = TimeOf(60);
        s[0].ftLastUpdateTime = TimeOf(30);
        s[0].dwServerState = OPC_STATUS_RUNNING;
        s[0].dwGroupCount = GroupCount;
        s[0].dwBandWidth = BandWidth;
        s[0].wMajorVersion = MajorVersion;
        s[0].wMinorVersion = MinorVersion;
        s[0].wBuildNumber = BuildNumber;
        s[0].szVendorInfo = TaskString(VendorText(m_clientName));
        *status = s.Detach();
        return S_OK;
    });
}

// Accepts any handle. Nothing is kept per group, so there is nothing to remove.
HRESULT CShapeServer::RemoveGroup(OPCHANDLE, BOOL) { return S_OK; }

// Groups are not enumerated. The out pointer is cleared before E_NOTIMPL.
HRESULT CShapeServer::CreateGroupEnumerator(OPCENUMSCOPE, REFIID, IUnknown** unknown)
{
    if (unknown)
        *unknown = nullptr;
    return E_NOTIMPL;
}

// Stores any LCID without checking it against the IDs QueryAvailableLocaleIDs offers.
HRESULT CShapeServer::SetLocaleID(LCID lcid)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lcid = lcid;
    return S_OK;
}

HRESULT CShapeServer::GetLocaleID(LCID* lcid)
{
    if (!lcid)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    *lcid = m_lcid;
    return S_OK;
}

HRESULT CShapeServer::QueryAvailableLocaleIDs(DWORD* count, LCID** lcids)
{
    return Guarded([&] {
        if (!count || !lcids)
            return E_INVALIDARG;
        CTaskArray<LCID> ids(2);
        // Two fixed locale IDs. The first equals the default value of m_lcid.
        ids[0] = 0x800;
        ids[1] = 0x409;
        *lcids = ids.Detach();
        *count = 2;
        return S_OK;
    });
}

// The IOPCCommon form forwards with the locale last stored by SetLocaleID.
HRESULT CShapeServer::GetErrorString(HRESULT code, LPWSTR* text) { return GetErrorString(code, m_lcid, text); }

// A null name is refused, and the previous client name stays in place.
HRESULT CShapeServer::SetClientName(LPCWSTR name)
{
    return Guarded([&] {
        if (!name)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        m_clientName = name;
        return S_OK;
    });
}

HRESULT CShapeServer::QueryOrganization(OPCNAMESPACETYPE* type)
{
    if (!type)
        return E_INVALIDARG;
    *type = OPC_NS_HIERARCHIAL;
    return S_OK;
}

// The direction is ignored. The position string replaces the stored one outright, and null resets
// it to empty.
HRESULT CShapeServer::ChangeBrowsePosition(OPCBROWSEDIRECTION, LPCWSTR position)
{
    return Guarded([&] {
        std::lock_guard<std::mutex> guard(m_lock);
        m_browsePosition = position ? position : L"";
        return S_OK;
    });
}

HRESULT CShapeServer::BrowseOPCItemIDs(OPCBROWSETYPE, LPCWSTR filter, VARTYPE, DWORD, IEnumString** texts)
{
    return Guarded([&] {
        if (!texts)
            return E_INVALIDARG;
        *texts = nullptr;
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::wstring> names;
        // Each of the BrowseElementCount names joins the browse position, the element name and the
        // filter. Position "A/" and filter "x" give "A/" + ElementName(0) + "x" first. The filter
        // is appended, not matched.
        for (DWORD i = 0; i < BrowseElementCount; ++i)
            names.push_back(m_browsePosition + ElementName(i) + (filter ? filter : L""));
        // Same AddRef, QueryInterface, Release order as in AddGroup. Only IEnumString is asked
        // for, whatever browse type the caller gave.
        auto* enumerator = new CShapeEnumString(std::move(names));
        enumerator->AddRef();
        HRESULT hr = enumerator->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(texts));
        enumerator->Release();
        return hr;
    });
}

// The item ID comes from ItemIdOf applied to the name as given. The browse position is not added.
HRESULT CShapeServer::GetItemID(LPWSTR dataId, LPWSTR* itemId)
{
    return Guarded([&] {
        if (!dataId || !itemId)
            return E_INVALIDARG;
        *itemId = TaskString(ItemIdOf(dataId));
        return S_OK;
    });
}

// Access paths are not offered. The out pointer is cleared before E_NOTIMPL.
HRESULT CShapeServer::BrowseAccessPaths(LPCWSTR, IEnumString** texts)
{
    if (texts)
        *texts = nullptr;
    return E_NOTIMPL;
}

// Returns three parallel arrays of PropertyCount entries. Position i of each array describes the
// same property ID from PropertyId.
HRESULT CShapeServer::QueryAvailableProperties(LPWSTR itemId, DWORD* count, DWORD** ids, LPWSTR** descriptions,
                                               VARTYPE** types)
{
    return Guarded([&] {
        if (!itemId || !count || !ids || !descriptions || !types)
            return E_INVALIDARG;
        std::wstring item = itemId;
        CTaskArray<DWORD> outIds(PropertyCount);
        CTaskArray<LPWSTR> outTexts(PropertyCount);
        CTaskArray<VARTYPE> outTypes(PropertyCount);
        for (DWORD i = 0; i < PropertyCount; ++i) {
            outIds[i] = PropertyId(i, item);
            outTexts[i] = TaskString(PropertyText(outIds[i], item));
            outTypes[i] = PropertyType(outIds[i]);
        }
        *ids = outIds.Detach();
        *descriptions = outTexts.Detach();
        *types = outTypes.Detach();
        *count = PropertyCount;
        return S_OK;
    });
}

// Values depend only on the property ID, not on itemId, so the same ID yields the same VARIANT for
// every item.
HRESULT CShapeServer::GetItemProperties(LPWSTR itemId, DWORD count, DWORD* ids, VARIANT** values, HRESULT** errors)
{
    return Guarded([&] {
        if (!itemId || !values || !errors || (count && !ids))
            return E_INVALIDARG;
        CTaskArray<VARIANT> outValues(count);
        CTaskArray<HRESULT> codes(count);
        HRESULT overall = S_OK;
        for (DWORD i = 0; i < count; ++i) {
            // ID 0 is the one refused ID. Its VARIANT is left empty so the caller can still clear
            // every entry alike, and the overall result drops to S_FALSE.
            if (ids[i] == 0) {
                VariantInit(&outValues[i]);
                codes[i] = OPC_E_INVALID_PID;
                overall = S_FALSE;
            } else if (!MakeItemValue(ids[i], &outValues[i])) {
                throw std::bad_alloc();
            }
        }
        *values = outValues.Detach();
        *errors = codes.Detach();
        return overall;
    });
}

HRESULT CShapeServer::LookupItemIDs(LPWSTR itemId, DWORD count, DWORD* ids, LPWSTR** itemIds, HRESULT** errors)
{
    return Guarded([&] {
        if (!itemId || !itemIds || !errors || (count && !ids))
            return E_INVALIDARG;
        CTaskArray<LPWSTR> texts(count);
        CTaskArray<HRESULT> codes(count);
        HRESULT overall = S_OK;
        for (DWORD i = 0; i < count; ++i) {
            // ID 0 has no item: a NULL entry in the array must travel too.
            if (ids[i] == 0) {
                codes[i] = OPC_E_INVALID_PID;
                overall = S_FALSE;
            } else {
                // An item ID of a property is PropertyText of that ID and the given item ID.
                texts[i] = TaskString(PropertyText(ids[i], itemId));
            }
        }
        *itemIds = texts.Detach();
        *errors = codes.Detach();
        return overall;
    });
}

// A propertyCount of 0 asks for every property of each item, as returnAll does in Browse. A null
// item ID is treated as empty, so its third property ID is 5000.
HRESULT CShapeServer::GetProperties(DWORD itemCount, LPWSTR* itemIds, BOOL returnValues, DWORD propertyCount,
                                    DWORD* propertyIds, OPCITEMPROPERTIES** properties)
{
    return Guarded([&] {
        if (!properties || (itemCount && !itemIds) || (propertyCount && !propertyIds))
            return E_INVALIDARG;
        CTaskArray<OPCITEMPROPERTIES> out(itemCount);
        for (DWORD i = 0; i < itemCount; ++i)
            FillProperties(out[i], itemIds[i] ? itemIds[i] : L"", propertyCount == 0, propertyCount, propertyIds,
                           returnValues != FALSE);
        *properties = out.Detach();
        return S_OK;
    });
}

// Pages through BrowseElementCount fixed elements. The continuation point is the text
// ContinuationAfter gives for the first index of the next page. Of the filters, only the name
// filter is used, and only as a suffix.
HRESULT CShapeServer::Browse(LPWSTR itemId, LPWSTR* continuation, DWORD maxElements, OPCBROWSEFILTER, LPWSTR nameFilter,
                             LPWSTR, BOOL returnAll, BOOL returnValues, DWORD propertyCount, DWORD* propertyIds, BOOL* more,
                             DWORD* count, OPCBROWSEELEMENT** elements)
{
    return Guarded([&] {
        if (!continuation || !more || !count || !elements || (propertyCount && !propertyIds))
            return E_INVALIDARG;
        *more = FALSE;
        *count = 0;
        *elements = nullptr;
        DWORD start = 0;
        // Index 0 never has a continuation point, so the search starts at 1. A text that matches
        // no index is rejected before anything is allocated, and the caller's string is left
        // untouched.
        if (*continuation && **continuation) {
            for (start = 1; start < BrowseElementCount && ContinuationAfter(start) != *continuation; ++start) {
            }
            if (start == BrowseElementCount)
                return OPC_E_INVALIDCONTINUATIONPOINT;
        }
        // A maxElements of 0 means the default page size.
        DWORD page = maxElements ? maxElements : BrowsePageSize;
        // The page is cut at the end. With, say, 10 elements, a page of 4 and start 8, n is 2 and
        // no continuation follows.
        DWORD n = BrowseElementCount - start < page ? BrowseElementCount - start : page;
        std::wstring parent = itemId ? itemId : L"";
        std::wstring suffix = nameFilter ? nameFilter : L"";
        CTaskArray<OPCBROWSEELEMENT> out(n);
        for (DWORD i = 0; i < n; ++i) {
            DWORD index = start + i;
            OPCBROWSEELEMENT& e = out[i];
            e.szName = TaskString(ElementName(index) + suffix);
            e.szItemID = TaskString(parent + ElementItemId(index));
            // Odd indices are reported as branches and even ones as items. Properties are built
            // from the element's own item ID, without the parent prefix.
            e.dwFlagValue = index % 2 ? OPC_BROWSE_HASCHILDREN : OPC_BROWSE_ISITEM;
            FillProperties(e.ItemProperties, ElementItemId(index), returnAll != FALSE, propertyCount, propertyIds,
                           returnValues != FALSE);
        }
        // The old continuation point is the caller's allocation that we replace.
        LPWSTR next = start + n < BrowseElementCount ? TaskString(ContinuationAfter(start + n)) : nullptr;
        // The new point is allocated before the old one is freed. If that allocation fails,
        // E_OUTOFMEMORY is returned and the caller's point is still valid.
        CoTaskMemFree(*continuation);
        *continuation = next;
        *more = next != nullptr;
        *count = n;
        *elements = out.Detach();
        return S_OK;
    });
}

// maxAge is ignored.
HRESULT CShapeServer::Read(DWORD count, LPCWSTR* itemIds, DWORD*, VARIANT** values, WORD** qualities, FILETIME** times,
                           HRESULT** errors)
{
    return Guarded([&] {
        if (!values || !qualities || !times || !errors || (count && !itemIds))
            return E_INVALIDARG;
        CTaskArray<VARIANT> outValues(count);
        CTaskArray<WORD> outQualities(count);
        CTaskArray<FILETIME> outTimes(count);
        CTaskArray<HRESULT> codes(count);
        for (DWORD i = 0; i < count; ++i) {
            // An item ID stands for its length. "abc" reads the item value and time of handle 3, a
            // null ID reads those of 0, and every quality is GoodQuality.
            DWORD handle = itemIds[i] ? static_cast<DWORD>(wcslen(itemIds[i])) : 0;
            if (!MakeItemValue(handle, &outValues[i]))
                throw std::bad_alloc();
            outQualities[i] = GoodQuality;
            outTimes[i] = TimeOf(handle);
        }
        *values = outValues.Detach();
        *qualities = outQualities.Detach();
        *times = outTimes.Detach();
        *errors = codes.Detach();
        return S_OK;
    });
}

// Accepts a write only if it carries exactly what Read returns for the same item ID. This lets a
// client check a value, quality and time round trip.
HRESULT CShapeServer::WriteVQT(DWORD count, LPCWSTR* itemIds, OPCITEMVQT* values, HRESULT** errors)
{
    return Guarded([&] {
        if (!errors || (count && (!itemIds || !values)))
            return E_INVALIDARG;
        CTaskArray<HRESULT> codes(count);
        HRESULT overall = S_OK;
        for (DWORD i = 0; i < count; ++i) {
            DWORD handle = itemIds[i] ? static_cast<DWORD>(wcslen(itemIds[i])) : 0;
            FILETIME expected = TimeOf(handle);
            // Quality and time must both be flagged as specified. A missing flag fails the entry
            // just as a wrong value does.
            bool same = IsItemValue(handle, values[i].vDataValue) && values[i].bQualitySpecified &&
                        values[i].wQuality == GoodQuality && values[i].bTimeStampSpecified &&
                        CompareFileTime(&values[i].ftTimeStamp, &expected) == 0;
            // Mismatches are reported per entry as OPC_E_BADTYPE and make the call return S_FALSE.
            // The call itself does not fail for them.
            codes[i] = same ? S_OK : OPC_E_BADTYPE;
            if (!same)
                overall = S_FALSE;
        }
        *errors = codes.Detach();
        return overall;
    });
}
}
