// Copies of texts into COM task memory for out-parameters; the caller frees the result
// with CoTaskMemFree. With nullIfEmpty an empty text gives NULL and S_OK; otherwise an
// allocated (possibly empty) string. E_OUTOFMEMORY leaves *out NULL.
#pragma once

#include "platform/String.h"

#include <objbase.h>

// Widened with the thread's ANSI code page.
HRESULT CoTaskAllocStringA(LPCSTR text, LPOLESTR* out, bool nullIfEmpty);
HRESULT CoTaskAllocCString(const CString& text, LPOLESTR* out, bool nullIfEmpty);
HRESULT CoTaskAllocStringW(LPCWSTR text, LPOLESTR* out, bool nullIfEmpty);
HRESULT CoTaskAllocStringCopyW(LPCWSTR text, LPOLESTR* out, bool nullIfEmpty);
// Free the old *inout first.
HRESULT CoTaskReplaceStringA(LPCSTR text, LPOLESTR* inout, bool nullIfEmpty);
HRESULT CoTaskReplaceStringW(LPCWSTR text, LPOLESTR* inout, bool nullIfEmpty);
