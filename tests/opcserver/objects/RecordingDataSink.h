// An IOPCDataCallback sink that records every callback it gets (with a copy of the
// arrays) and can run a test's action inside OnDataChange or OnReadComplete.
#pragma once

#include "idl/OpcDa.h"
#include "platform/ComVariant.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Test doubles for the data callback path. CRecordingDataSink implements IOPCDataCallback and
// turns each of the four callbacks into a CRecordedCallback copied from the caller's arrays. It
// appends that record under a mutex, so a test thread can poll Count or WaitFor and read a
// snapshot with Calls while server threads keep delivering. After recording, OnDataChange and
// OnReadComplete run the optional hooks, so a hook already sees its own call stored. Several sinks
// can share one m_order list, each appending its m_name, to show the order they were called in.
// CPlainUnknown answers only IUnknown.
struct CRecordedCallback
{
    std::string method; // "data", "read", "write", "cancel"
    DWORD transactionID = 0;
    OPCHANDLE group = 0;
    HRESULT masterQuality = S_OK;
    HRESULT masterError = S_OK;
    std::vector<OPCHANDLE> clientHandles;
    // For data and read callbacks, values, qualities and timeStamps hold one entry per client
    // handle; write and cancel callbacks pass null arrays, so these three stay empty.
    std::vector<CComVariant> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> timeStamps;
    // Filled for data, read and write callbacks, and empty for cancel, which passes a count of 0.
    std::vector<HRESULT> errors;
};

class CRecordingDataSink : public IOPCDataCallback
{
public:
    // The same pointer serves IUnknown and IOPCDataCallback and counts one reference; any other
    // IID gets E_NOINTERFACE with *ppv already cleared.
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override
    {
        *ppv = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IOPCDataCallback))
            return E_NOINTERFACE;
        *ppv = static_cast<IOPCDataCallback*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_references; }
    // Counting only: Release never deletes, so the object's storage stays with its creator, and
    // m_references just shows how many references are outstanding, starting from 1.
    STDMETHOD_(ULONG, Release)() override { return --m_references; }

    STDMETHOD(OnDataChange)(DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error, DWORD count,
                            OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* times,
                            HRESULT* errors) override
    {
        // The call is recorded before the hook runs, so a hook that calls Calls or Count finds
        // this callback; the hook runs outside the sink's lock, so it may take it.
        Record("data", transid, group, quality, error, count, handles, values, qualities, times, errors);
        if (m_onDataChange)
            m_onDataChange();
        return S_OK;
    }
    STDMETHOD(OnReadComplete)(DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error, DWORD count,
                              OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* times,
                              HRESULT* errors) override
    {
        Record("read", transid, group, quality, error, count, handles, values, qualities, times, errors);
        if (m_onReadComplete)
            m_onReadComplete();
        return S_OK;
    }
    STDMETHOD(OnWriteComplete)(DWORD transid, OPCHANDLE group, HRESULT error, DWORD count, OPCHANDLE* handles,
                               HRESULT* errors) override
    {
        // A write completion has no master quality, values, qualities or times, so S_OK and nulls
        // fill those slots and the record keeps only handles and errors.
        Record("write", transid, group, S_OK, error, count, handles, nullptr, nullptr, nullptr, errors);
        return S_OK;
    }
    STDMETHOD(OnCancelComplete)(DWORD transid, OPCHANDLE group) override
    {
        // With a count of 0, Record reads no array, so the nulls are never touched.
        Record("cancel", transid, group, S_OK, S_OK, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
        return S_OK;
    }

    // Returns a copy taken under the lock, so the test can iterate it while further callbacks
    // arrive.
    std::vector<CRecordedCallback> Calls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
    }
    // Waits until at least count callbacks arrived; false after the time.
    bool WaitFor(size_t count, int milliseconds = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // Polls every 5 ms and counts every kind of callback since the last Clear. For example,
        // WaitFor(2, 100) returns true once a second record exists, and false once more than 100
        // ms have passed with fewer.
        while (Count() < count)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // These hooks run on the thread that delivered the callback, after recording; OnWriteComplete
    // and OnCancelComplete have no hooks.
    std::function<void()> m_onDataChange;
    std::function<void()> m_onReadComplete;
    // Shared by several sinks to see the order in which they were called.
    std::vector<std::string>* m_order = nullptr;
    std::string m_name;
    std::atomic<LONG> m_references{1};

private:
    // Whenever count > 0, handles must hold count entries. Each other array is copied only if
    // non-null, and emplace_back builds a CComVariant copy of each VARIANT, so the record outlives
    // the caller's arrays.
    void Record(const char* method, DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error, DWORD count,
                OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* times, HRESULT* errors)
    {
        CRecordedCallback call;
        call.method = method;
        call.transactionID = transid;
        call.group = group;
        call.masterQuality = quality;
        call.masterError = error;
        for (DWORD i = 0; i < count; ++i)
        {
            call.clientHandles.push_back(handles[i]);
            if (values != nullptr)
                call.values.emplace_back(values[i]);
            if (qualities != nullptr)
                call.qualities.push_back(qualities[i]);
            if (times != nullptr)
                call.timeStamps.push_back(times[i]);
            if (errors != nullptr)
                call.errors.push_back(errors[i]);
        }
        // The lock covers only the append, so copying the arrays runs unlocked.
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(call);
        if (m_order != nullptr)
            m_order->push_back(m_name);
    }

    std::mutex m_lock;
    std::vector<CRecordedCallback> m_calls;
};

// An object without IOPCDataCallback.
class CPlainUnknown : public IUnknown
{
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override
    {
        *ppv = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown))
            return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    // Fixed answers with no count kept; QueryInterface doesn't call AddRef either.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
};
