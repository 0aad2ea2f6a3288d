/*
 * Each IOPCDataCallback method packs its arguments into a COpcCallbackRecord through NewRecord and
 * Record, which stamps the arrival time and copies the per-item arrays. Records go to the printer
 * when one is set, otherwise into m_records, where Take collects them. m_arrived wakes both Take
 * and WaitForStep. A step set with SetStep runs once, outside the lock, in the first callback with
 * a matching method name, and m_stepReturned marks its return.
 */
#include "tools/opcclient/OpcDataSink.h"

#include <chrono>
#include <utility>

namespace
{
COpcCallbackRecord NewRecord(const char* method, DWORD transactionID, OPCHANDLE group, HRESULT masterQuality,
                             HRESULT masterError)
{
    COpcCallbackRecord record;
    record.method = method;
    record.transactionID = transactionID;
    record.group = group;
    record.masterQuality = masterQuality;
    record.masterError = masterError;
    return record;
}
} // namespace

STDMETHODIMP COpcDataSink::OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                        HRESULT hrMastererror, DWORD dwCount, OPCHANDLE* phClientItems,
                                        VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                                        HRESULT* pErrors)
{
    Record(NewRecord("OnDataChange", dwTransid, hGroup, hrMasterquality, hrMastererror), dwCount, phClientItems,
           pvValues, pwQualities, pftTimeStamps, pErrors);
    return S_OK;
}

STDMETHODIMP COpcDataSink::OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                          HRESULT hrMastererror, DWORD dwCount, OPCHANDLE* phClientItems,
                                          VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                                          HRESULT* pErrors)
{
    Record(NewRecord("OnReadComplete", dwTransid, hGroup, hrMasterquality, hrMastererror), dwCount, phClientItems,
           pvValues, pwQualities, pftTimeStamps, pErrors);
    return S_OK;
}

STDMETHODIMP COpcDataSink::OnWriteComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount,
                                           OPCHANDLE* pClienthandles, HRESULT* pErrors)
{
    // A write completion has no master quality or item data, so S_OK is recorded there and the
    // values, qualities and times get defaults per item.
    Record(NewRecord("OnWriteComplete", dwTransid, hGroup, S_OK, hrMastererr), dwCount, pClienthandles, nullptr,
           nullptr, nullptr, pErrors);
    return S_OK;
}

STDMETHODIMP COpcDataSink::OnCancelComplete(DWORD dwTransid, OPCHANDLE hGroup)
{
    // With no items, every per-item vector stays empty.
    Record(NewRecord("OnCancelComplete", dwTransid, hGroup, S_OK, S_OK), 0, nullptr, nullptr, nullptr, nullptr,
           nullptr);
    return S_OK;
}

void COpcDataSink::SetPrinter(std::function<void(const COpcCallbackRecord&)> printer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_printer = std::move(printer);
}

void COpcDataSink::SetStep(const std::string& method, std::function<void()> step)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_stepMethod = method;
    m_step = std::move(step);
}

std::vector<COpcCallbackRecord> COpcDataSink::Take(size_t count, DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // On timeout the records kept so far are returned, possibly fewer than count; count 0 returns
    // at once, and the store is emptied either way.
    m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_records.size() >= count; });
    return std::exchange(m_records, {});
}

void COpcDataSink::Record(COpcCallbackRecord record, DWORD count, OPCHANDLE* handles, VARIANT* values,
                          WORD* qualities, FILETIME* times, HRESULT* errors)
{
    GetSystemTimeAsFileTime(&record.arrival);
    for (DWORD i = 0; i < count; ++i)
    {
        // Null arrays give defaults, so all five vectors hold count entries aligned by index.
        record.clientHandles.push_back(handles != nullptr ? handles[i] : 0);
        record.values.emplace_back(values != nullptr ? CComVariant(values[i]) : CComVariant());
        record.qualities.push_back(qualities != nullptr ? qualities[i] : 0);
        record.timeStamps.push_back(times != nullptr ? times[i] : FILETIME{});
        record.errors.push_back(errors != nullptr ? errors[i] : S_OK);
    }
    // The printer and step are copied under the lock and called outside it, so one that calls
    // SetPrinter, SetStep or Take does not block on the same mutex.
    std::function<void(const COpcCallbackRecord&)> printer;
    std::function<void()> step;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        printer = m_printer;
        if (m_step && m_stepMethod == record.method)
            step = std::exchange(m_step, nullptr);
    }
    if (printer)
        printer(record);
    else
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.push_back(std::move(record));
    }
    m_arrived.notify_all();
    // The delay comes after the record is visible to Take and before the step, so a waiter sees
    // the record while the callback is still blocked.
    if (m_delay != 0)
        Sleep(m_delay);
    if (!step)
        return;
    step();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // m_stepReturned is never cleared, so once a step has returned, WaitForStep returns true
        // at once.
        m_stepReturned = true;
    }
    m_arrived.notify_all();
}

bool COpcDataSink::WaitForStep(DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate overload returns the predicate's value, which is false when the time ran out
    // first.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_stepReturned; });
}
