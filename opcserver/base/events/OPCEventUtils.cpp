/*
 * Manages the task-allocated members of ONEVENTSTRUCT, OPCCONDITIONSTATE and OPCEVENTSERVERSTATUS.
 * Init zeroes a structure. Clear frees its texts and arrays through FreeBlock, which nulls each
 * pointer, so clearing twice does no harm. Copy clears dest, copies field by field and clears dest
 * again if any step fails. The anonymous helpers do the work for single fields, while the public
 * functions check their pointers with EnsureArgument. The remaining functions check or trim
 * severities, event types and masks against the header's constants.
 */
#include "opcserver/base/events/OPCEventUtils.h"

#include "foundation/com/CoTaskStrings.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/time/FileTime.h"
#include "opcserver/base/OPCUtils.h"
#include "platform/InvalidArgException.h"

#include <cwchar>

namespace
{
void FreeTaskMemory(void* block)
{
    if (block != nullptr)
        CoTaskMemFree(block);
}

// Frees a task-memory block (a text or an array) and forgets it.
template <class T>
void FreeBlock(T*& block)
{
    FreeTaskMemory(block);
    // Nulling the pointer is what lets a later Clear or Copy run on the same structure without
    // freeing the block a second time.
    block = nullptr;
}

// The attribute VARIANTs: cleared and freed; a NULL array counts as none.
void FreeAttributes(DWORD count, VARIANT*& attributes)
{
    if (attributes == nullptr)
        return;
    // The VARIANTs are cleared before their block is freed, so whatever they hold is released as
    // well.
    ClearVariantArray(count, attributes);
    FreeBlock(attributes);
}

void FreeTextArray(DWORD count, LPWSTR*& texts)
{
    if (texts == nullptr)
        return;
    // Each text is freed separately; NULL entries fall through FreeTaskMemory's check.
    for (DWORD i = 0; i < count; ++i)
        FreeTaskMemory(texts[i]);
    FreeBlock(texts);
}

// A wide copy in task memory; NULL stays NULL, an empty text gives an empty string.
HRESULT CopyText(LPCWSTR source, LPWSTR* dest)
{
    *dest = nullptr;
    if (source == nullptr)
        return S_OK;
    return CoTaskAllocStringW(source, dest, false);
}

HRESULT CopyAttributes(DWORD count, const VARIANT* source, VARIANT** dest)
{
    *dest = nullptr;
    // Either a zero count or a NULL source leaves dest NULL. The caller still copies
    // dwNumEventAttrs, so a struct with, say, 3 attributes and a NULL array can result, which
    // FreeAttributes skips.
    if (count == 0 || source == nullptr)
        return S_OK;
    // The count is widened to SIZE_T before the multiply, so the byte size is computed in that
    // wider type.
    auto* attributes = static_cast<VARIANT*>(CoTaskMemAlloc(static_cast<SIZE_T>(count) * sizeof(VARIANT)));
    if (attributes == nullptr)
        return E_OUTOFMEMORY;
    // The VARIANTs are initialised before dest takes the block, so a CopyVariantArray failure
    // partway leaves only empty or copied entries for Clear to release.
    InitVariantArray(count, attributes);
    *dest = attributes; // from here on the structure owns them
    return CopyVariantArray(count, source, attributes);
}

// The steps of the copy; the caller clears dest when one fails.
HRESULT CopyEventFields(const ONEVENTSTRUCT& source, ONEVENTSTRUCT& dest)
{
    // Each text goes straight into dest as it is copied, so at a failure dest holds only what was
    // allocated so far, and the caller's Clear frees exactly that.
    dest.wChangeMask = source.wChangeMask;
    dest.wNewState = source.wNewState;
    HRESULT hr = CopyText(source.szSource, &dest.szSource);
    if (FAILED(hr))
        return hr;
    dest.ftTime = source.ftTime;
    if (FAILED(hr = CopyText(source.szMessage, &dest.szMessage)))
        return hr;
    dest.dwEventType = source.dwEventType;
    dest.dwEventCategory = source.dwEventCategory;
    dest.dwSeverity = source.dwSeverity;
    if (FAILED(hr = CopyText(source.szConditionName, &dest.szConditionName)) ||
        FAILED(hr = CopyText(source.szSubconditionName, &dest.szSubconditionName)))
        return hr;
    dest.wQuality = source.wQuality;
    dest.wReserved = source.wReserved;
    dest.bAckRequired = source.bAckRequired;
    dest.ftActiveTime = source.ftActiveTime;
    dest.dwCookie = source.dwCookie;
    dest.dwNumEventAttrs = source.dwNumEventAttrs;
    if (FAILED(hr = CopyAttributes(source.dwNumEventAttrs, source.pEventAttributes, &dest.pEventAttributes)))
        return hr;
    return CopyText(source.szActorID, &dest.szActorID);
}
} // namespace

void InitONEVENTSTRUCT(ONEVENTSTRUCT* event)
{
    EnsureArgument(event != nullptr);
    // Zeroing makes every pointer NULL and every count 0, the state that Clear and Copy accept.
    // Use it only on a structure that owns nothing yet, because it drops pointers without freeing
    // them.
    ZeroMemory(event, sizeof(*event));
}

void InitONEVENTSTRUCTArray(DWORD count, ONEVENTSTRUCT* array)
{
    // A zero count accepts a NULL array and the loop does nothing.
    EnsureArgument(count == 0 || array != nullptr);
    for (DWORD i = 0; i < count; ++i)
        InitONEVENTSTRUCT(&array[i]);
}

void ClearONEVENTSTRUCT(ONEVENTSTRUCT* event)
{
    EnsureArgument(event != nullptr);
    FreeBlock(event->szSource);
    FreeBlock(event->szMessage);
    FreeBlock(event->szConditionName);
    FreeBlock(event->szSubconditionName);
    FreeBlock(event->szActorID);
    FreeAttributes(event->dwNumEventAttrs, event->pEventAttributes);
}

void ClearONEVENTSTRUCTArray(DWORD count, ONEVENTSTRUCT* array)
{
    EnsureArgument(count == 0 || array != nullptr);
    for (DWORD i = 0; i < count; ++i)
        ClearONEVENTSTRUCT(&array[i]);
}

HRESULT CopyONEVENTSTRUCT(const ONEVENTSTRUCT& source, ONEVENTSTRUCT* dest)
{
    EnsureArgument(dest != nullptr);
    // The self-check matters because otherwise the next line would free the source's texts before
    // they are read.
    if (&source == dest)
        return S_OK;
    ClearONEVENTSTRUCT(dest);
    const HRESULT hr = CopyEventFields(source, *dest);
    // The second clear frees whatever part of the copy had already been allocated.
    if (FAILED(hr))
        ClearONEVENTSTRUCT(dest);
    return CHECK_HRESULT(hr);
}

HRESULT CopyONEVENTSTRUCTArray(DWORD count, const ONEVENTSTRUCT* source, ONEVENTSTRUCT* dest)
{
    EnsureArgument(count == 0 || (source != nullptr && dest != nullptr));
    for (DWORD i = 0; i < count; ++i)
    {
        const HRESULT hr = CopyONEVENTSTRUCT(source[i], &dest[i]);
        if (FAILED(hr))
        {
            // Only entries 0 to i-1 are cleared here, since entry i was cleared by
            // CopyONEVENTSTRUCT itself. With 5 entries and a failure at i = 2, entries 0 and 1 are
            // cleared here, entry 2 is already clear, and entries 3 and 4 are untouched.
            ClearONEVENTSTRUCTArray(i, dest);
            return hr;
        }
    }
    return S_OK;
}

void InitOPCCONDITIONSTATE(OPCCONDITIONSTATE* state)
{
    EnsureArgument(state != nullptr);
    ZeroMemory(state, sizeof(*state));
}

void ClearOPCCONDITIONSTATE(OPCCONDITIONSTATE* state)
{
    EnsureArgument(state != nullptr);
    FreeBlock(state->szActiveSubCondition);
    FreeBlock(state->szASCDefinition);
    FreeBlock(state->szASCDescription);
    FreeBlock(state->szAcknowledgerID);
    FreeBlock(state->szComment);
    // The three text arrays share dwNumSCs as their length. The severities are plain DWORDs, so
    // that array needs a single free.
    FreeTextArray(state->dwNumSCs, state->pszSCNames);
    FreeTextArray(state->dwNumSCs, state->pszSCDefinitions);
    FreeTextArray(state->dwNumSCs, state->pszSCDescriptions);
    FreeBlock(state->pdwSCSeverities);
    FreeAttributes(state->dwNumEventAttrs, state->pEventAttributes);
    FreeBlock(state->pErrors);
}

void ResetOPCCONDITIONSTATE(OPCCONDITIONSTATE* state)
{
    ClearOPCCONDITIONSTATE(state);
    // Unlike Clear, Reset also brings the counts and every other field back to zero.
    InitOPCCONDITIONSTATE(state);
}

void InitOPCEVENTSERVERSTATUS(OPCEVENTSERVERSTATUS* status)
{
    EnsureArgument(status != nullptr);
    ZeroMemory(status, sizeof(*status));
}

void ClearOPCEVENTSERVERSTATUS(OPCEVENTSERVERSTATUS* status)
{
    EnsureArgument(status != nullptr);
    FreeBlock(status->szVendorInfo);
}

void FreeOPCEVENTSERVERSTATUS(OPCEVENTSERVERSTATUS* status)
{
    ClearOPCEVENTSERVERSTATUS(status);
    // The status block itself is freed with CoTaskMemFree, so it must have come from the task
    // allocator.
    CoTaskMemFree(status);
}

HRESULT CopyOPCEVENTSERVERSTATUS(const OPCEVENTSERVERSTATUS& source, OPCEVENTSERVERSTATUS* dest)
{
    EnsureArgument(dest != nullptr);
    if (&source == dest)
        return S_OK;
    // The vendor text is the only owned member. Its old value is freed before the new copy
    // replaces it.
    FreeBlock(dest->szVendorInfo);
    dest->ftStartTime = source.ftStartTime;
    dest->ftCurrentTime = source.ftCurrentTime;
    dest->ftLastUpdateTime = source.ftLastUpdateTime;
    dest->dwServerState = source.dwServerState;
    dest->wMajorVersion = source.wMajorVersion;
    dest->wMinorVersion = source.wMinorVersion;
    dest->wBuildNumber = source.wBuildNumber;
    dest->wReserved = source.wReserved;
    // If the text copy fails, the other fields are already updated and szVendorInfo is left NULL.
    return CHECK_HRESULT(CopyText(source.szVendorInfo, &dest->szVendorInfo));
}

bool IsEqualOPCEVENTSERVERSTATUS(const OPCEVENTSERVERSTATUS& a, const OPCEVENTSERVERSTATUS& b)
{
    // Mapping NULL to an empty string makes a NULL vendor text equal to an empty one.
    const auto textOf = [](LPCWSTR text) { return text != nullptr ? text : L""; };
    // Each FILETIME is compared as a single 64-bit value, not as its two halves.
    return FileTimeToUInt64(a.ftStartTime) == FileTimeToUInt64(b.ftStartTime) &&
           FileTimeToUInt64(a.ftCurrentTime) == FileTimeToUInt64(b.ftCurrentTime) &&
           FileTimeToUInt64(a.ftLastUpdateTime) == FileTimeToUInt64(b.ftLastUpdateTime) &&
           a.dwServerState == b.dwServerState && a.wMajorVersion == b.wMajorVersion &&
           a.wMinorVersion == b.wMinorVersion && a.wBuildNumber == b.wBuildNumber &&
           std::wcscmp(textOf(a.szVendorInfo), textOf(b.szVendorInfo)) == 0;
}

bool IsValidSeverity(DWORD severity, bool allowZero)
{
    const DWORD lowest = allowZero ? 0 : 1;
    return severity >= lowest && severity <= MaxEventSeverity;
}

bool ClampSeverity(DWORD& severity, bool allowZero)
{
    const DWORD lowest = allowZero ? 0 : 1;
    // Only 0 without allowZero is below the lowest value, and it becomes 1.
    if (severity < lowest)
        severity = lowest;
    // Anything above 999 becomes 1000, so 1500 gives 1000, while 999 and lower pass unchanged.
    if (severity > MaxEventSeverity - 1)
        severity = MaxEventSeverity;
    // After clamping, the check always holds, so the function never raises here.
    EnsureArgument(IsValidSeverity(severity, allowZero));
    return true;
}

bool IsValidEventType(DWORD type)
{
    return type == OPC_SIMPLE_EVENT || type == OPC_TRACKING_EVENT || type == OPC_CONDITION_EVENT;
}

bool NormaliseEventType(DWORD& type)
{
    // The first set bit in the list wins: a type with both the tracking and condition bits becomes
    // tracking alone.
    for (const DWORD bit : {OPC_SIMPLE_EVENT, OPC_TRACKING_EVENT, OPC_CONDITION_EVENT})
        if ((type & bit) != 0)
        {
            type = bit;
            break;
        }
    // A type with none of the three bits leaves the loop unchanged and fails this check.
    EnsureArgument(IsValidEventType(type));
    return true;
}

bool IsValidFilterMask(DWORD mask, bool allowZero)
{
    // Zero is decided by allowZero alone.
    if (mask == 0)
        return allowZero;
    // Any bit outside EventTypeBits makes the mask invalid.
    return (mask & ~EventTypeBits) == 0;
}

void MaskChangeBits(WORD& mask)
{
    mask &= ChangeMaskBits;
}

void MaskStateBits(WORD& state)
{
    state &= ConditionStateBits;
}
