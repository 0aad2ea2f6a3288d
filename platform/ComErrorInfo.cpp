/*
 * Builds an error object with CreateErrorInfo, fills it in, and installs it for the thread with
 * SetErrorInfo. Failures of the individual steps are ignored, and hr is always returned unchanged.
 */
#include "platform/ComErrorInfo.h"

#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"

#include <oleauto.h>

HRESULT SetComErrorInfo(REFCLSID clsid, LPCOLESTR description, DWORD helpContext, LPCOLESTR helpFile,
                        REFIID iid, HRESULT hr)
{
    CComPtr<ICreateErrorInfo> create;
    // Without the creator object nothing is recorded, but the caller's hr still comes back.
    if (FAILED(CreateErrorInfo(&create)))
        return hr;
    create->SetGUID(iid);
    CComTaskMemPtr<OLECHAR> progId;
    if (clsid != CLSID_NULL && SUCCEEDED(ProgIDFromCLSID(clsid, &progId)))
        create->SetSource(progId);
    // const_cast is needed because the ICreateErrorInfo setters take non-const strings.
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetHelpContext(helpContext);
    create->SetHelpFile(const_cast<LPOLESTR>(helpFile));
    CComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.QueryInterface(IID_IErrorInfo, &info)))
        SetErrorInfo(0, info);
    return hr;
}
