/*
 * Gives each OPC structure handed to clients three operations. An Init sets pointers to NULL and
 * VARIANTs to VT_EMPTY, a Clear frees what the fields own, and a Free clears each array element
 * and then frees the block. Init must come before a Copy or Fill, because the VARIANT copies free
 * the old destination value first. Nested structures reuse the lower functions, so a browse
 * element frees its property list through the property array's Free. The rest escapes browse names
 * into paths, reads the time-zone bias and clears FADF_HAVEVARTYPE on array descriptors, for
 * single VARIANTs or whole arrays.
 */
#include "opcserver/base/OPCUtils.h"

#include "foundation/com/CoTaskStrings.h"
#include "foundation/time/FileTime.h"
#include "foundation/com/HResultTrap.h"
#include "opcserver/base/VTQ.h"
#include "platform/InvalidArgException.h"

namespace
{
template <class T>
void FreeStructureArray(DWORD count, T* array, void (*clear)(T*))
{
    // A NULL array is accepted only with count 0, and then nothing is freed.
    EnsureArgument(count == 0 || array != nullptr);
    if (array == nullptr)
        return;
    for (DWORD i = 0; i < count; ++i)
        clear(&array[i]);
    CoTaskMemFree(array);
}

void FreeTaskMemory(void* block)
{
    // NULL fields, as the Init functions leave them, are skipped.
    if (block != nullptr)
        CoTaskMemFree(block);
}
} // namespace

void InitOPCITEMSTATE(OPCITEMSTATE* state)
{
    EnsureArgument(state != nullptr);
    state->hClient = 0;
    state->ftTimeStamp = NullFileTime;
    state->wQuality = 0;
    state->wReserved = 0;
    VariantInit(&state->vDataValue);
}

void InitOPCITEMDEF(OPCITEMDEF* definition)
{
    EnsureArgument(definition != nullptr);
    definition->szAccessPath = nullptr;
    definition->szItemID = nullptr;
    // A new definition starts active. Every pointer starts NULL, so ClearOPCITEMDEF is valid at
    // once.
    definition->bActive = TRUE;
    definition->hClient = 0;
    definition->dwBlobSize = 0;
    definition->pBlob = nullptr;
    definition->vtRequestedDataType = VT_EMPTY;
    definition->wReserved = 0;
}

void InitOPCITEMATTRIBUTES(OPCITEMATTRIBUTES* attributes)
{
    EnsureArgument(attributes != nullptr);
    // Zeroing sets every pointer and number, and VariantInit then marks the VARIANT empty.
    ZeroMemory(attributes, sizeof(*attributes));
    VariantInit(&attributes->vEUInfo);
}

void InitOPCITEMPROPERTY(OPCITEMPROPERTY* property)
{
    EnsureArgument(property != nullptr);
    ZeroMemory(property, sizeof(*property));
    VariantInit(&property->vValue);
}

void InitOPCITEMPROPERTIES(OPCITEMPROPERTIES* properties)
{
    EnsureArgument(properties != nullptr);
    properties->hrErrorID = S_OK;
    properties->dwNumProperties = 0;
    properties->pItemProperties = nullptr;
    properties->dwReserved = 0;
}

void InitOPCBROWSEELEMENT(OPCBROWSEELEMENT* element)
{
    EnsureArgument(element != nullptr);
    element->szName = nullptr;
    element->szItemID = nullptr;
    element->dwFlagValue = 0;
    element->dwReserved = 0;
    // The nested property list starts empty with S_OK, so clearing a fresh element frees nothing.
    InitOPCITEMPROPERTIES(&element->ItemProperties);
}

void InitOPCSERVERSTATUS(OPCSERVERSTATUS* status)
{
    EnsureArgument(status != nullptr);
    status->ftStartTime = NullFileTime;
    status->ftCurrentTime = NullFileTime;
    status->ftLastUpdateTime = NullFileTime;
    status->dwServerState = static_cast<OPCSERVERSTATE>(0);
    status->dwGroupCount = 0;
    status->dwBandWidth = 0xFFFFFFFF;
    status->wMajorVersion = 0;
    status->wMinorVersion = 0;
    status->wBuildNumber = 0;
    status->wReserved = 0;
    status->szVendorInfo = nullptr;
}

void ClearOPCITEMSTATE(OPCITEMSTATE* state)
{
    EnsureArgument(state != nullptr);
    // Only the value owns memory here; the handle, time and quality need no freeing.
    VariantClear(&state->vDataValue);
}

void ClearOPCITEMDEF(OPCITEMDEF* definition)
{
    EnsureArgument(definition != nullptr);
    FreeTaskMemory(definition->szAccessPath);
    FreeTaskMemory(definition->szItemID);
    FreeTaskMemory(definition->pBlob);
}

void ClearOPCITEMRESULT(OPCITEMRESULT* result)
{
    EnsureArgument(result != nullptr);
    // The blob is the only field this structure owns.
    FreeTaskMemory(result->pBlob);
}

void ClearOPCITEMATTRIBUTES(OPCITEMATTRIBUTES* attributes)
{
    EnsureArgument(attributes != nullptr);
    FreeTaskMemory(attributes->szAccessPath);
    FreeTaskMemory(attributes->szItemID);
    FreeTaskMemory(attributes->pBlob);
    VariantClear(&attributes->vEUInfo);
}

void ClearOPCITEMPROPERTY(OPCITEMPROPERTY* property)
{
    EnsureArgument(property != nullptr);
    FreeTaskMemory(property->szItemID);
    FreeTaskMemory(property->szDescription);
    VariantClear(&property->vValue);
}

void ClearOPCITEMPROPERTIES(OPCITEMPROPERTIES* properties)
{
    EnsureArgument(properties != nullptr);
    // Frees each property's texts and value, then the array. dwNumProperties and the pointer keep
    // their old values afterwards.
    FreeOPCITEMPROPERTYArray(properties->dwNumProperties, properties->pItemProperties);
}

void ClearOPCBROWSEELEMENT(OPCBROWSEELEMENT* element)
{
    EnsureArgument(element != nullptr);
    FreeTaskMemory(element->szName);
    FreeTaskMemory(element->szItemID);
    ClearOPCITEMPROPERTIES(&element->ItemProperties);
}

void ClearOPCSERVERSTATUS(OPCSERVERSTATUS* status)
{
    EnsureArgument(status != nullptr);
    FreeTaskMemory(status->szVendorInfo);
}

void FreeOPCITEMSTATEArray(DWORD count, OPCITEMSTATE* array)
{
    FreeStructureArray(count, array, ClearOPCITEMSTATE);
}

void FreeOPCITEMDEFArray(DWORD count, OPCITEMDEF* array)
{
    FreeStructureArray(count, array, ClearOPCITEMDEF);
}

void FreeOPCITEMRESULTArray(DWORD count, OPCITEMRESULT* array)
{
    FreeStructureArray(count, array, ClearOPCITEMRESULT);
}

void FreeOPCITEMPROPERTYArray(DWORD count, OPCITEMPROPERTY* array)
{
    FreeStructureArray(count, array, ClearOPCITEMPROPERTY);
}

void FreeOPCITEMPROPERTIESArray(DWORD count, OPCITEMPROPERTIES* array)
{
    FreeStructureArray(count, array, ClearOPCITEMPROPERTIES);
}

void FreeOPCBROWSEELEMENTArray(DWORD count, OPCBROWSEELEMENT* array)
{
    FreeStructureArray(count, array, ClearOPCBROWSEELEMENT);
}

void FreeOPCSERVERSTATUS(OPCSERVERSTATUS* status)
{
    EnsureArgument(status != nullptr);
    ClearOPCSERVERSTATUS(status);
    // The status block itself must come from the COM task allocator, like its text.
    CoTaskMemFree(status);
}

HRESULT FillOPCITEMSTATE(OPCITEMSTATE* dest, DWORD clientHandle, const CVTQ& source)
{
    EnsureArgument(dest != nullptr);
    dest->hClient = clientHandle;
    dest->ftTimeStamp = source.GetTimeStamp();
    dest->wQuality = source.GetQuality();
    // VariantCopy frees dest->vDataValue first, so dest must already hold a valid VARIANT, for
    // example after InitOPCITEMSTATE. wReserved is not written.
    return CHECK_HRESULT(VariantCopy(&dest->vDataValue, const_cast<VARIANT*>(&source.GetValue())));
}

HRESULT CopyOPCITEMSTATE(const OPCITEMSTATE& source, OPCITEMSTATE* dest)
{
    EnsureArgument(dest != nullptr);
    // Copying a state onto itself returns at once and leaves the value untouched.
    if (&source == dest)
        return S_OK;
    dest->hClient = source.hClient;
    dest->ftTimeStamp = source.ftTimeStamp;
    dest->wQuality = source.wQuality;
    dest->wReserved = source.wReserved;
    // As in FillOPCITEMSTATE, dest's value must already be a valid VARIANT.
    return CHECK_HRESULT(VariantCopy(&dest->vDataValue, const_cast<VARIANT*>(&source.vDataValue)));
}

HRESULT CopyOPCSERVERSTATUS(const OPCSERVERSTATUS& source, OPCSERVERSTATUS* dest)
{
    EnsureArgument(dest != nullptr);
    // Taken before dest's text is freed: source may be dest.
    const bool hasVendor = source.szVendorInfo != nullptr;
    // A NULL vendor text stays NULL in dest, while an empty but present text is copied as an empty
    // allocation.
    const CString vendor(hasVendor ? source.szVendorInfo : L"");
    // From here dest's old text is gone. If the allocation at the end fails, every other field is
    // already copied and szVendorInfo stays NULL, so dest can still be cleared.
    FreeTaskMemory(dest->szVendorInfo);
    dest->szVendorInfo = nullptr;
    dest->ftStartTime = source.ftStartTime;
    dest->ftCurrentTime = source.ftCurrentTime;
    dest->ftLastUpdateTime = source.ftLastUpdateTime;
    dest->dwServerState = source.dwServerState;
    dest->dwGroupCount = source.dwGroupCount;
    dest->dwBandWidth = source.dwBandWidth;
    dest->wMajorVersion = source.wMajorVersion;
    dest->wMinorVersion = source.wMinorVersion;
    dest->wBuildNumber = source.wBuildNumber;
    dest->wReserved = source.wReserved;
    if (!hasVendor)
        return S_OK;
    return CHECK_HRESULT(CoTaskAllocCString(vendor, &dest->szVendorInfo, false));
}

bool IsEqualOPCSERVERSTATUS(const OPCSERVERSTATUS& a, const OPCSERVERSTATUS& b)
{
    // wReserved is not compared.
    return a.dwServerState == b.dwServerState && a.dwGroupCount == b.dwGroupCount &&
           a.dwBandWidth == b.dwBandWidth && IsEqualFileTime(&a.ftStartTime, &b.ftStartTime) &&
           IsEqualFileTime(&a.ftCurrentTime, &b.ftCurrentTime) &&
           IsEqualFileTime(&a.ftLastUpdateTime, &b.ftLastUpdateTime) && a.wMajorVersion == b.wMajorVersion &&
           a.wMinorVersion == b.wMinorVersion && a.wBuildNumber == b.wBuildNumber &&
           CString(a.szVendorInfo) == CString(b.szVendorInfo);
}

void InitVariantArray(DWORD count, VARIANT* array)
{
    EnsureArgument(count == 0 || array != nullptr);
    for (DWORD i = 0; i < count; ++i)
        VariantInit(&array[i]);
}

void ClearVariantArray(DWORD count, VARIANT* array)
{
    EnsureArgument(count == 0 || array != nullptr);
    for (DWORD i = 0; i < count; ++i)
        VariantClear(&array[i]);
}

void FreeVariantArray(DWORD count, VARIANT* array)
{
    // CoTaskMemFree ignores a NULL block, so (0, NULL) does nothing beyond the argument check.
    ClearVariantArray(count, array);
    CoTaskMemFree(array);
}

HRESULT CopyVariantArray(DWORD count, const VARIANT* source, VARIANT* dest)
{
    EnsureArgument(count == 0 || (source != nullptr && dest != nullptr));
    for (DWORD i = 0; i < count; ++i)
    {
        // Each dest element must be an initialised VARIANT, because VariantCopy frees it first.
        // Example: with count 3 and a failure at index 2, elements 0 and 1 are cleared and that
        // failure is returned.
        const HRESULT hr = VariantCopy(&dest[i], const_cast<VARIANT*>(&source[i]));
        if (FAILED(hr))
        {
            ClearVariantArray(i, dest);
            return CHECK_HRESULT(hr);
        }
    }
    return S_OK;
}

CString EscapeBrowseName(LPCSTR name)
{
    CString escaped(name);
    // "&" is doubled first, or else the "&" added for "." and "/" would be doubled too. Example:
    // "a.b&c" becomes "a.b&&c" and then "a&.b&&c", where the reverse order would give "a&&.b&&c".
    escaped.Replace("&", "&&");
    escaped.Replace(".", "&.");
    escaped.Replace("/", "&/");
    return escaped;
}

bool BuildBrowsePath(const CStringList& elements, CString& out)
{
    // Example: the list ("Plant", "A.1") gives "/Plant/A&.1", and an empty list gives "/". The
    // result is always true.
    out = "/";
    bool first = true;
    for (POSITION pos = elements.GetHeadPosition(); pos != nullptr;)
    {
        if (!first)
            out += "/";
        first = false;
        out += EscapeBrowseName(elements.GetNext(pos));
    }
    return true;
}

bool GetTimeZoneBias(LONG* bias)
{
    EnsureArgument(bias != nullptr);
    TIME_ZONE_INFORMATION zone;
    // Only TIME_ZONE_ID_INVALID is a failure. The standard and daylight answers both return
    // zone.Bias alone.
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        return false;
    *bias = zone.Bias;
    return true;
}

namespace
{
// Descriptors locked this often or more are left alone: they look damaged.
constexpr USHORT MaxRepairableLocks = 0xFFFF;
} // namespace

bool RepairArrayFeatures(VARIANT* value)
{
    EnsureArgument(value != nullptr);
    if ((value->vt & VT_ARRAY) == 0)
        return true;
    // A by-reference array whose reference is NULL is treated like a missing descriptor.
    SAFEARRAY* array = (value->vt & VT_BYREF) != 0 ? (value->pparray != nullptr ? *value->pparray : nullptr)
                                                   : value->parray;
    if (array == nullptr)
        return false;
    // The flag is cleared only when it is set and the lock count is at most 0xFFFF. A larger count
    // leaves the descriptor unchanged and still answers true.
    if ((array->fFeatures & FADF_HAVEVARTYPE) != 0 && array->cLocks <= MaxRepairableLocks)
        array->fFeatures &= static_cast<USHORT>(~FADF_HAVEVARTYPE);
    return true;
}

namespace
{
template <class T, class Repair>
bool RepairEach(T*& array, DWORD count, Repair repair)
{
    // A NULL or unreadable block with elements is refused as a whole, and the caller's pointer
    // becomes NULL.
    if (count != 0 && (array == nullptr || IsBadReadPtr(array, count * sizeof(T))))
    {
        array = nullptr;
        return false;
    }
    bool allRepaired = true;
    for (DWORD i = 0; i < count; ++i)
        allRepaired = repair(array[i]) && allRepaired;
    return allRepaired;
}
} // namespace

bool RepairVariantArrayFeatures(VARIANT*& array, DWORD count)
{
    return RepairEach(array, count, [](VARIANT& v) { return RepairArrayFeatures(&v); });
}

bool RepairItemStateFeatures(OPCITEMSTATE*& array, DWORD count)
{
    // Only each state's value is repaired.
    return RepairEach(array, count, [](OPCITEMSTATE& s) { return RepairArrayFeatures(&s.vDataValue); });
}
