/*
 * Implements two command-line modes built on data callbacks. AddSubscription creates an active
 * group and adds the items with client handles 1..n. AdviseSink connects a COpcDataSink to the
 * group's IOPCDataCallback point, and PrintCallback formats each delivered record. RunSubscribe
 * parses its options, subscribes, and waits on a global stop event set by Ctrl-C or by the
 * callback limit, then unadvises and removes the group. RunReleaseInside makes the sink drop the
 * connection point, the group and the connection from inside the first chosen callback, and
 * reports how long that took.
 */
#include "tools/opcclient/OpcSubscribe.h"

#include "platform/ComObject.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcConnection.h"
#include "tools/opcclient/OpcDataSink.h"
#include "tools/opcclient/OpcText.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr DWORD DefaultRate = 1000;
constexpr DWORD StepReturnWait = 5000;
constexpr DWORD CallbackAnswerGrace = 100;

// Global because the console control handler receives no context. It is set by Ctrl-C or by
// RunSubscribe's callback limit.
HANDLE stopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD)
{
    if (stopEvent != nullptr)
        SetEvent(stopEvent);
    // Returning TRUE marks the event as handled, so Ctrl-C does not end the process and the
    // cleanup after the wait still runs.
    return TRUE;
}

int Fail(const char* step, HRESULT hr)
{
    std::printf("error: %s: %s\n", step, COpcText::HResult(hr).c_str());
    // Returns the exit code so callers can write "return Fail(...)".
    return ExitFailure;
}

std::string Now()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return COpcText::Time(now);
}

// One active group with the items; the IDs it took, by client handle (index + 1).
struct CSubscription
{
    CComPtr<IOPCItemMgt> group;
    OPCHANDLE serverHandle = 0;
    // IDs in request order, so ids[k] belongs to client handle k + 1, including IDs the server
    // refused.
    std::vector<std::string> ids;
    // Holds server handles of accepted items only, so its indices need not match those of ids.
    std::vector<OPCHANDLE> itemHandles;
    CComPtr<IConnectionPoint> point;
    // Cookie from Advise, which Unadvise needs.
    DWORD cookie = 0;
};

HRESULT AddSubscription(COpcConnection& connection, const std::vector<std::string>& ids, DWORD rate,
                        FLOAT* deadband, CSubscription& subscription)
{
    DWORD revised = 0;
    // Creates an unnamed active group whose IOPCItemMgt pointer is written straight into
    // subscription.group. The deadband may be null, as RunReleaseInside passes it.
    HRESULT hr = connection.Server()->AddGroup(L"", TRUE, rate, 1, nullptr, deadband, 0x409,
                                               &subscription.serverHandle, &revised, IID_IOPCItemMgt,
                                               reinterpret_cast<IUnknown**>(&subscription.group));
    if (FAILED(hr))
        return Fail("AddGroup", hr), hr;
    subscription.ids = ids;
    // The wide strings must live until AddItems returns, because the definitions only point into
    // their buffers.
    std::vector<std::wstring> wide;
    for (const std::string& id : ids)
        wide.push_back(COpcText::Wide(id.c_str()));
    std::vector<OPCITEMDEF> definitions(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
    {
        definitions[i] = OPCITEMDEF{};
        definitions[i].szItemID = const_cast<LPWSTR>(wide[i].c_str());
        definitions[i].bActive = TRUE;
        // Client handle i + 1: for example, the third ID gets 3, which PrintCallback maps back to
        // ids[2]. Handle 0 is never given out.
        definitions[i].hClient = static_cast<OPCHANDLE>(i + 1);
    }
    OPCITEMRESULT* rawResults = nullptr;
    HRESULT* rawErrors = nullptr;
    hr = subscription.group->AddItems(static_cast<DWORD>(ids.size()), definitions.data(), &rawResults, &rawErrors);
    // Wrapped at once so both arrays are freed on every path, including the failed AddItems
    // return.
    CComTaskMemPtr<OPCITEMRESULT> results(rawResults);
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    if (FAILED(hr))
        return Fail("AddItems", hr), hr;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (FAILED(errors.Get()[i]))
            std::printf("%s %s error=%s\n", Now().c_str(), ids[i].c_str(), COpcText::HResult(errors.Get()[i]).c_str());
        else
            subscription.itemHandles.push_back(results.Get()[i].hServer);
        // Each result's pBlob is its own task allocation, which freeing the results array does not
        // release.
        CoTaskMemFree(results.Get()[i].pBlob);
    }
    return S_OK;
}

HRESULT AdviseSink(CSubscription& subscription, IUnknown* sink)
{
    CComPtr<IConnectionPointContainer> container;
    // Each step runs only if the previous one succeeded, and a single "Advise" error covers all
    // three.
    HRESULT hr = subscription.group.QueryInterface(IID_IConnectionPointContainer, &container);
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(IID_IOPCDataCallback, &subscription.point);
    if (SUCCEEDED(hr))
        hr = subscription.point->Advise(sink, &subscription.cookie);
    if (FAILED(hr))
        Fail("Advise", hr);
    return hr;
}

void PrintCallback(const std::vector<std::string>& ids, const COpcCallbackRecord& record)
{
    const std::string arrival = COpcText::Time(record.arrival);
    // A callback carrying no items is reported as a keep-alive.
    if (record.clientHandles.empty())
    {
        std::printf("%s keepalive\n", arrival.c_str());
        return;
    }
    for (size_t i = 0; i < record.clientHandles.size(); ++i)
    {
        const OPCHANDLE client = record.clientHandles[i];
        // Handles outside 1..ids.size(), such as 0, print as "?" instead of indexing out of range.
        const std::string id = client >= 1 && client <= ids.size() ? ids[client - 1] : "?";
        char quality[8];
        std::snprintf(quality, sizeof quality, "0x%02X", record.qualities[i]);
        std::string line = arrival + " " + id + " quality=" + quality + " time=" + COpcText::Time(record.timeStamps[i]);
        if (record.errors[i] != S_OK)
            line += " error=" + COpcText::HResult(record.errors[i]);
        std::printf("%s %s\n", line.c_str(), COpcText::Value(record.values[i]).c_str());
    }
}

bool TakeNumber(int& index, int argc, char** argv, unsigned long& value)
{
    // Takes the following argument as the value. On success, index moves past it so the option
    // loop skips the number. Base 0 accepts decimal, 0x hex and leading-zero octal; trailing text
    // such as "100ms" is rejected.
    if (index + 1 >= argc)
        return false;
    char* end = nullptr;
    value = std::strtoul(argv[index + 1], &end, 0);
    if (end == argv[index + 1] || *end != '\0')
        return false;
    ++index;
    return true;
}
}

int RunSubscribe(COpcConnection& connection, int argc, char** argv)
{
    std::vector<std::string> ids;
    unsigned long rate = DefaultRate, keepAlive = 0, count = 0;
    FLOAT deadband = 0.0f;
    for (int i = 0; i < argc; ++i)
    {
        bool ok = true;
        if (std::strcmp(argv[i], "-rate") == 0)
            ok = TakeNumber(i, argc, argv, rate);
        else if (std::strcmp(argv[i], "-keepalive") == 0)
            ok = TakeNumber(i, argc, argv, keepAlive);
        else if (std::strcmp(argv[i], "-count") == 0)
            ok = TakeNumber(i, argc, argv, count);
        else if (std::strcmp(argv[i], "-deadband") == 0)
        {
            // The deadband takes the next word as a floating-point percent.
            ok = i + 1 < argc;
            if (ok)
                deadband = static_cast<FLOAT>(std::strtod(argv[++i], nullptr));
        }
        else
            ids.push_back(argv[i]);
        // argv[i] still names the option here, because i advances only when the value was taken.
        if (!ok)
        {
            std::printf("error: %s needs a number\n", argv[i]);
            return ExitUsage;
        }
    }
    if (ids.empty())
    {
        std::printf("usage: subscribe <item ID>... [-rate ms] [-deadband %%] [-keepalive ms] [-count n]\n");
        return ExitUsage;
    }
    // A manual-reset event, created before the handler is installed and before the sink exists,
    // since both may set it.
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    CSubscription subscription;
    if (FAILED(AddSubscription(connection, ids, rate, &deadband, subscription)))
        return ExitFailure;
    // Keep-alive needs IOPCGroupStateMgt2. A value of 0 skips the call.
    if (keepAlive != 0)
    {
        CComPtr<IOPCGroupStateMgt2> state;
        DWORD revised = 0;
        HRESULT hr = subscription.group.QueryInterface(IID_IOPCGroupStateMgt2, &state);
        if (SUCCEEDED(hr))
            hr = state->SetKeepAlive(keepAlive, &revised);
        if (FAILED(hr))
            return Fail("SetKeepAlive", hr);
    }
    CComObject<COpcDataSink>* sink = nullptr;
    HRESULT hr = CComObject<COpcDataSink>::CreateInstance(&sink);
    if (FAILED(hr))
        return Fail("CreateInstance(sink)", hr);
    // sinkHolder keeps a reference to the sink until the function returns.
    CComPtr<IUnknown> sinkHolder(sink->GetUnknown());
    // A callback may still run after Unadvise: the printer owns what it uses.
    auto printedIds = std::make_shared<const std::vector<std::string>>(subscription.ids);
    // Shared so every copy of the lambda counts together. Keep-alive callbacks count too: with
    // -count 3, the third callback of any kind sets the stop event.
    auto callbacks = std::make_shared<std::atomic<unsigned long>>(0);
    sink->SetPrinter([printedIds, callbacks, count](const COpcCallbackRecord& record) {
        PrintCallback(*printedIds, record);
        if (count != 0 && ++*callbacks >= count)
            SetEvent(stopEvent);
    });
    if (FAILED(AdviseSink(subscription, sink->GetUnknown())))
        return ExitFailure;
    std::printf("%s Subscribed rate=%lu keepalive=%lu\n", Now().c_str(), rate, keepAlive);
    // Blocks until Ctrl-C or the callback limit.
    WaitForSingleObject(stopEvent, INFINITE);
    // RemoveGroup is called without forcing, so the sink is unadvised and the client's own point
    // and group references are released first.
    subscription.point->Unadvise(subscription.cookie);
    subscription.point.Release();
    subscription.group.Release();
    hr = connection.Server()->RemoveGroup(subscription.serverHandle, FALSE);
    std::printf("%s Stopped RemoveGroup 0x%08lX\n", Now().c_str(), static_cast<unsigned long>(hr));
    return 0;
}

int RunReleaseInside(COpcConnection& connection, int argc, char** argv)
{
    // Both the method and the item ID are required.
    if (argc < 2 || (std::strcmp(argv[0], "OnDataChange") != 0 && std::strcmp(argv[0], "OnReadComplete") != 0))
    {
        std::printf("usage: releaseinside <OnDataChange|OnReadComplete> <item ID>\n");
        return ExitUsage;
    }
    const std::string method = argv[0];
    CSubscription subscription;
    // Uses rate 100 and no deadband. If the server refused the item, itemHandles is empty and the
    // mode ends here.
    if (FAILED(AddSubscription(connection, {argv[1]}, 100, nullptr, subscription)) ||
        subscription.itemHandles.empty())
        return ExitFailure;
    CComObject<COpcDataSink>* sink = nullptr;
    HRESULT hr = CComObject<COpcDataSink>::CreateInstance(&sink);
    if (FAILED(hr))
        return Fail("CreateInstance(sink)", hr);
    CComPtr<IUnknown> sinkHolder(sink->GetUnknown());
    HANDLE released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The callback may come while this thread is still in Advise or Read on the same
    // pointers: the step lets go of them only once this thread is done with them.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Atomic because the callback thread writes it and this thread reads it after the released
    // event.
    std::atomic<DWORD> took{0};
    // The step is tied to the chosen method and waits for ready, for up to 10 s, before it
    // releases anything.
    sink->SetStep(method, [&] {
        WaitForSingleObject(ready, 10000);
        const DWORD start = GetTickCount();
        subscription.point.Release();
        subscription.group.Release();
        // Releasing the connection too leaves this process holding no reference to the server.
        connection.Release();
        took = GetTickCount() - start;
        SetEvent(released);
    });
    CComPtr<IOPCAsyncIO2> io;
    if (method == "OnReadComplete")
        subscription.group.QueryInterface(IID_IOPCAsyncIO2, &io);
    if (FAILED(AdviseSink(subscription, sink->GetUnknown())))
        return ExitFailure;
    if (io)
    {
        DWORD cancel = 0;
        HRESULT* errors = nullptr;
        // One asynchronous read of the single item with transaction ID 1, which should bring
        // OnReadComplete. The error array is freed either way, and io is released before ready is
        // set, so the step leaves no group reference behind.
        hr = io->Read(1, subscription.itemHandles.data(), 1, &cancel, &errors);
        CoTaskMemFree(errors);
        io.Release();
        if (FAILED(hr))
            return Fail("Read", hr);
    }
    // From here on the step may release the pointers this thread used.
    SetEvent(ready);
    if (WaitForSingleObject(released, 10000) != WAIT_OBJECT_0)
    {
        std::printf("error: no %s within 10 s, or Release did not return\n", method.c_str());
        return ExitFailure;
    }
    // The time is in milliseconds, measured with GetTickCount around the three releases.
    std::printf("Released %lu\n", static_cast<unsigned long>(took.load()));
    // Leaving COM while the callback that let go is still returning to the server can
    // hang this process's exit under Wine: wait for the step to return, then for the
    // callback's answer to leave.
    sink->WaitForStep(StepReturnWait);
    Sleep(CallbackAnswerGrace);
    return 0;
}
