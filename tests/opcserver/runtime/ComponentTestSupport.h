// What the component tests share: a runtime module that accepts locks outside a run,
// a settings key that is removed again, and IOPCShutdown sinks that record what they
// were told.
#pragma once

#include "foundation/settings/Registry.h"
#include "idl/OpcCommon.h"
#include "opcserver/runtime/QELModule.h"
#include "platform/ComEnum.h"
#include "platform/ComMap.h"
#include "platform/ComObject.h"
#include "platform/ComObjectRootEx.h"
#include "platform/ComPtr.h"
#include "platform/ConnectionPointImpl.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

inline constexpr char TestVendor[] = "QELTestVendor";
inline constexpr char TestServerName[] = "Component Test";

class CTestQELModule : public CQELModule
{
public:
    CTestQELModule() { m_initialized = true; }
    void SetService(bool service) { m_bService = service ? TRUE : FALSE; }
};

// HKLM\SOFTWARE\<vendor>\<server>, removed when the scope begins and ends.
class CScopedSettingsKey
{
public:
    explicit CScopedSettingsKey(LPCSTR vendor = TestVendor, LPCSTR server = TestServerName)
        : m_vendor(vendor),
          m_key(HKEY_LOCAL_MACHINE, CString("SOFTWARE\\") + vendor + "\\" + server)
    {
        Remove();
    }
    ~CScopedSettingsKey() { Remove(); }
    CScopedSettingsKey(const CScopedSettingsKey&) = delete;
    CScopedSettingsKey& operator=(const CScopedSettingsKey&) = delete;

    CRegistry& Key() { return m_key; }

private:
    void Remove()
    {
        CRegistry software(HKEY_LOCAL_MACHINE, "SOFTWARE");
        software.DeleteSubKeyTree(m_vendor);
    }

    CString m_vendor;
    CRegistry m_key;
};

// Records every reason; can answer with a failure.
class CRecordingShutdownSink : public IOPCShutdown, public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(CRecordingShutdownSink)
        COM_INTERFACE_ENTRY(IOPCShutdown)
    END_COM_MAP()

    STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reasons.push_back(szReason != nullptr ? szReason : L"(null)");
        return m_answer;
    }
    std::vector<std::wstring> Reasons()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reasons;
    }

    HRESULT m_answer = S_OK;

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_reasons;
};

// An object that is no IOPCShutdown sink at all.
class CPlainObject : public IUnknown, public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(CPlainObject)
        COM_INTERFACE_ENTRY(IUnknown)
    END_COM_MAP()
};

template <class T>
CComPtr<T> MakeComObject(CComObject<T>** raw = nullptr)
{
    CComObject<T>* object = nullptr;
    if (FAILED(CComObject<T>::CreateInstance(&object)))
        return CComPtr<T>();
    if (raw != nullptr)
        *raw = object;
    return CComPtr<T>(object);
}

// A snapshot enumerator over the given sinks, as a connection point hands it out.
inline CComPtr<IEnumConnections> MakeConnections(const std::vector<IUnknown*>& sinks)
{
    std::vector<CONNECTDATA> data;
    DWORD cookie = 0;
    for (IUnknown* sink : sinks)
        data.push_back(CONNECTDATA{sink, ++cookie});
    CComObject<CComEnumConnections>* enumerator = nullptr;
    CComPtr<IEnumConnections> result;
    if (FAILED(CComObject<CComEnumConnections>::CreateInstance(&enumerator)))
        return result;
    CComPtr<IUnknown> holder(enumerator->GetUnknown());
    if (SUCCEEDED(enumerator->Init(data.data(), data.data() + data.size(), nullptr)))
        enumerator->_InternalQueryInterface(IID_IEnumConnections, reinterpret_cast<void**>(&result));
    return result;
}
