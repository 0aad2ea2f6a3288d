// The client's IOPCDataCallback sink: keeps a copy of every callback with its arrival
// time, until taken; optionally prints each as it arrives, or runs a step inside the
// first data change or read completion (a client that lets go of the server there).
#pragma once

#include "idl/OpcDa.h"
#include "platform/ComMap.h"
#include "platform/ComObjectRootEx.h"
#include "platform/ComVariant.h"

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct COpcCallbackRecord
{
    std::string method;  // OnDataChange, OnReadComplete, OnWriteComplete, OnCancelComplete
    FILETIME arrival{};
    DWORD transactionID = 0;
    OPCHANDLE group = 0;
    HRESULT masterQuality = S_OK;
    HRESULT masterError = S_OK;
    std::vector<OPCHANDLE> clientHandles;
    std::vector<CComVariant> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> timeStamps;
    std::vector<HRESULT> errors;
};

class COpcDataSink : public IOPCDataCallback, public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(COpcDataSink)
        COM_INTERFACE_ENTRY(IOPCDataCallback)
    END_COM_MAP()

    STDMETHOD(OnDataChange)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                            DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                            FILETIME* pftTimeStamps, HRESULT* pErrors) override;
    STDMETHOD(OnReadComplete)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                              DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                              FILETIME* pftTimeStamps, HRESULT* pErrors) override;
    STDMETHOD(OnWriteComplete)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount,
                               OPCHANDLE* pClienthandles, HRESULT* pErrors) override;
    STDMETHOD(OnCancelComplete)(DWORD dwTransid, OPCHANDLE hGroup) override;

    // Each record as it arrives, on the callback's thread; records are then not kept.
    void SetPrinter(std::function<void(const COpcCallbackRecord&)> printer);
    // Runs once, inside the first callback of the method ("OnDataChange" or "OnReadComplete").
    void SetStep(const std::string& method, std::function<void()> step);
    // Waits until the step has run and returned (its callback is then returning); false
    // when the time ran out first.
    bool WaitForStep(DWORD milliseconds);
    // Milliseconds each callback blocks before it returns.
    void SetDelay(DWORD milliseconds) { m_delay = milliseconds; }
    // Waits until at least count records are kept (or the time ran out), then takes them.
    std::vector<COpcCallbackRecord> Take(size_t count, DWORD milliseconds);

private:
    void Record(COpcCallbackRecord record, DWORD count, OPCHANDLE* handles, VARIANT* values, WORD* qualities,
                FILETIME* times, HRESULT* errors);

    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<COpcCallbackRecord> m_records;
    std::function<void(const COpcCallbackRecord&)> m_printer;
    std::string m_stepMethod;
    std::function<void()> m_step;
    bool m_stepReturned = false;
    DWORD m_delay = 0;
};
