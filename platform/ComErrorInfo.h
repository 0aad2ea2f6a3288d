// Sets the calling thread's COM error information (IErrorInfo) for a failure: the
// interface as GUID, the class's ProgID as source when it has one, the description, the
// help file and context. Returns hr, so a method can end with `return SetComErrorInfo(...)`.
#pragma once

#include <objbase.h>

HRESULT SetComErrorInfo(REFCLSID clsid, LPCOLESTR description, DWORD helpContext, LPCOLESTR helpFile,
                        REFIID iid, HRESULT hr);
