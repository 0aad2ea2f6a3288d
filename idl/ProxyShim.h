/* Force-included into widl's proxy sources: mingw-w64's unknwn.h declares the
   IUnknown_*_Proxy functions (exported by rpcrt4) only for C++, the proxies are C. */
#include <objbase.h>
#ifndef __cplusplus
HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown *This, REFIID riid, void **ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown *This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown *This);
#endif
