// What the OPC shape test server answers, shared with the client that checks it: every
// string carries non-ASCII characters so that a narrowing or truncation shows.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>

namespace OpcShapes
{
// {AC2BE21C-808B-4E71-AB0D-B8794044C58F}
inline constexpr CLSID ServerClsid = {0xAC2BE21C, 0x808B, 0x4E71, {0xAB, 0x0D, 0xB8, 0x79, 0x40, 0x44, 0xC5, 0x8F}};
inline constexpr char ServerProgId[] = "MBusTest.OpcShapeServer";
// Set by the test to end a server whose client was killed (Wine keeps its references).
inline constexpr char StopEventName[] = "MBusTest.OpcShapeServer.Stop";
// The server reports "running" and "stopped" here so that a test can see it end.
inline constexpr char StateKey[] = "Software\\MBusTest\\OpcShapeServer";
inline constexpr char StateValue[] = "State";

inline constexpr wchar_t NonAscii[] = L"\u00e4\u00f6\u00fc\u20ac\u65e5";
inline constexpr DWORD BrowsePageSize = 2;
inline constexpr DWORD BrowseElementCount = 5;
inline constexpr DWORD PropertyCount = 3;

inline std::wstring ErrorText(HRESULT code)
{
    wchar_t hex[16];
    swprintf(hex, 16, L"%08lX", static_cast<unsigned long>(code));
    return L"shape error 0x" + std::wstring(hex) + L" " + NonAscii;
}

inline std::wstring VendorText(const std::wstring& clientName) { return L"Vendor " + std::wstring(NonAscii) + L" for " + clientName; }
inline std::wstring ItemIdOf(const std::wstring& dataId) { return L"root." + dataId; }
inline std::wstring ElementName(DWORD index) { return L"element" + std::to_wstring(index) + NonAscii; }
inline std::wstring ElementItemId(DWORD index) { return L"branch." + ElementName(index); }
inline std::wstring PropertyText(DWORD id, const std::wstring& itemId) { return L"property " + std::to_wstring(id) + L" of " + itemId; }
inline std::wstring ContinuationAfter(DWORD index) { return L"continue at " + std::to_wstring(index) + NonAscii; }

inline FILETIME TimeOf(DWORD seconds)
{
    // 2024-01-02 03:04:05 UTC plus seconds
    ULONGLONG t = 133486382450000000ULL + seconds * 10000000ULL;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

inline constexpr WORD MajorVersion = 3, MinorVersion = 14, BuildNumber = 159;
inline constexpr DWORD GroupCount = 7, BandWidth = 0xFFFFFFFF;

// The value of an item handle: kind = handle % 3 (VT_I4, VT_BSTR, VT_ARRAY|VT_BSTR).
inline LONG IntegerValue(DWORD handle) { return static_cast<LONG>(handle) * 10; }
inline std::wstring TextValue(DWORD handle) { return L"text " + std::to_wstring(handle) + NonAscii; }
inline std::wstring ArrayElement(DWORD handle, LONG i) { return L"a" + std::to_wstring(handle) + L"." + std::to_wstring(i) + NonAscii; }
inline constexpr LONG ArrayLength = 3;
inline constexpr WORD GoodQuality = 0xC0;

// Fills an empty VARIANT with the value of a handle; false when memory runs out.
inline bool MakeItemValue(DWORD handle, VARIANT* value)
{
    VariantInit(value);
    switch (handle % 3) {
    case 0:
        value->vt = VT_I4;
        value->lVal = IntegerValue(handle);
        return true;
    case 1:
        value->bstrVal = SysAllocString(TextValue(handle).c_str());
        value->vt = VT_BSTR;
        return value->bstrVal != nullptr;
    default: {
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, ArrayLength);
        if (!array)
            return false;
        value->vt = VT_ARRAY | VT_BSTR;
        value->parray = array;
        for (LONG i = 0; i < ArrayLength; ++i) {
            BSTR text = SysAllocString(ArrayElement(handle, i).c_str());
            HRESULT hr = text ? SafeArrayPutElement(array, &i, text) : E_OUTOFMEMORY;
            SysFreeString(text);
            if (FAILED(hr))
                return false;
        }
        return true;
    }
    }
}

inline bool IsItemValue(DWORD handle, const VARIANT& value)
{
    switch (handle % 3) {
    case 0:
        return value.vt == VT_I4 && value.lVal == IntegerValue(handle);
    case 1:
        return value.vt == VT_BSTR && value.bstrVal && TextValue(handle) == value.bstrVal;
    default: {
        if (value.vt != (VT_ARRAY | VT_BSTR) || !value.parray || SafeArrayGetDim(value.parray) != 1)
            return false;
        LONG low = 0, high = -1;
        SafeArrayGetLBound(value.parray, 1, &low);
        SafeArrayGetUBound(value.parray, 1, &high);
        if (low != 0 || high != ArrayLength - 1)
            return false;
        for (LONG i = 0; i < ArrayLength; ++i) {
            BSTR text = nullptr;
            if (FAILED(SafeArrayGetElement(value.parray, &i, &text)))
                return false;
            bool same = text && ArrayElement(handle, i) == text;
            SysFreeString(text);
            if (!same)
                return false;
        }
        return true;
    }
    }
}
}
