/*
 * Times OPC DA browsing below one branch in two phases. First, IOPCBrowse::Browse walks every
 * branch depth-first, using a pending stack, following continuation points and counting leaves,
 * for each page size with and without values. Second, a flat BrowseOPCItemIDs enumeration from the
 * branch is drained through IEnumString::Next in fixed batch sizes. Each run prints a rate line
 * through Report, and the first failing call ends the whole benchmark with 1.
 */
#include "tools/opcbenchmark/BrowseBenchmark.h"

#include "foundation/com/CoTaskStrings.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcText.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Each page size runs twice, without and with values, so six Browse walks in all.
constexpr DWORD PageSizes[] = {100, 1000, 5000};
constexpr ULONG NextBatches[] = {100, 1000};

// Frees every string and property variant of each element, then the array itself; a null array
// skips the loop.
void FreeElements(DWORD count, OPCBROWSEELEMENT* elements)
{
    for (DWORD i = 0; elements != nullptr && i < count; ++i)
    {
        CoTaskMemFree(elements[i].szName);
        CoTaskMemFree(elements[i].szItemID);
        OPCITEMPROPERTIES& properties = elements[i].ItemProperties;
        for (DWORD p = 0; properties.pItemProperties != nullptr && p < properties.dwNumProperties; ++p)
        {
            CoTaskMemFree(properties.pItemProperties[p].szItemID);
            CoTaskMemFree(properties.pItemProperties[p].szDescription);
            VariantClear(&properties.pItemProperties[p].vValue);
        }
        CoTaskMemFree(properties.pItemProperties);
    }
    CoTaskMemFree(elements);
}

// The rate is leaves divided by elapsed seconds, for example 5000 leaves in 2.5 s prints 2000
// leaves/s; a zero elapsed time prints 0 instead of dividing.
void Report(const char* what, unsigned long leaves, Clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s: %.0f leaves/s (%lu in %.2f s)\n", what, seconds > 0 ? leaves / seconds : 0.0, leaves, seconds);
}

// Every element of the branch, following continuation points; branches with children
// are noted in `below` for the caller to walk into; the leaves (elements that are items)
// are counted. False on a failure.
bool BrowseBranch(IOPCBrowse* browse, const std::wstring& branch, DWORD page, bool values,
                  std::vector<std::wstring>& below, unsigned long& leaves)
{
    std::wstring name(branch);
    std::wstring token;
    DWORD noID = 0;
    do
    {
        // Browse takes the continuation point in and out, so each round hands it a fresh
        // task-memory copy of the token; the first round sends an empty one.
        LPWSTR cp = nullptr;
        if (FAILED(CoTaskAllocStringW(token.c_str(), &cp, false)))
            return false;
        BOOL more = FALSE;
        DWORD count = 0;
        OPCBROWSEELEMENT* elements = nullptr;
        const HRESULT hr = browse->Browse(name.data(), &cp, page, OPC_BROWSE_FILTER_ALL, const_cast<LPWSTR>(L""),
                                          const_cast<LPWSTR>(L""), values, values, 0, &noID, &more, &count,
                                          &elements);
        // next owns whatever continuation point Browse returned and frees it at the end of the
        // round, after token has copied it.
        CComTaskMemPtr<WCHAR> next(cp);
        // Elements are read only on success, but they are freed in either case.
        for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i)
        {
            if ((elements[i].dwFlagValue & OPC_BROWSE_ISITEM) != 0)
                ++leaves;
            // Branches are pushed onto the caller's pending list, which is how BrowseAll reaches
            // deeper levels.
            if ((elements[i].dwFlagValue & OPC_BROWSE_HASCHILDREN) != 0 && elements[i].szItemID != nullptr)
                below.emplace_back(elements[i].szItemID);
        }
        FreeElements(count, elements);
        if (FAILED(hr))
        {
            std::printf("error: Browse: %s\n", COpcText::HResult(hr).c_str());
            return false;
        }
        token = cp != nullptr ? cp : L"";
    } while (!token.empty());
    return true;
}

// Every leaf below the branch, branch by branch; false on a failure.
bool BrowseAll(IOPCBrowse* browse, const wchar_t* branch, DWORD page, bool values, unsigned long& leaves)
{
    // pending works as a stack: the last branch found is walked next, making the walk depth-first;
    // leaves restarts at zero for each run.
    std::vector<std::wstring> pending{branch};
    leaves = 0;
    while (!pending.empty())
    {
        const std::wstring next = std::move(pending.back());
        pending.pop_back();
        if (!BrowseBranch(browse, next, page, values, pending, leaves))
            return false;
    }
    return true;
}
} // namespace

int RunBrowseBenchmark(IOPCServer* server, const wchar_t* branch)
{
    CComPtr<IOPCBrowse> browse;
    CComPtr<IOPCBrowseServerAddressSpace> space;
    if (FAILED(server->QueryInterface(IID_IOPCBrowse, reinterpret_cast<void**>(&browse))) ||
        FAILED(server->QueryInterface(IID_IOPCBrowseServerAddressSpace, reinterpret_cast<void**>(&space))))
    {
        std::printf("error: the server does not browse\n");
        return 1;
    }
    for (bool values : {false, true})
        for (DWORD page : PageSizes)
        {
            unsigned long listed = 0;
            const auto start = Clock::now();
            if (!BrowseAll(browse, branch, page, values, listed))
                return 1;
            const std::string what = "Browse, pages of " + std::to_string(page) + (values ? ", with values" : "");
            Report(what.c_str(), listed, start);
        }
    // BrowseOPCItemIDs lists from the current browse position, so the position has to be moved to
    // the branch first.
    HRESULT hr = space->ChangeBrowsePosition(OPC_BROWSE_TO, branch);
    if (FAILED(hr))
    {
        std::printf("error: ChangeBrowsePosition: %s\n", COpcText::HResult(hr).c_str());
        return 1;
    }
    for (ULONG batch : NextBatches)
    {
        CComPtr<IEnumString> enumerator;
        const auto start = Clock::now();
        // A new enumerator per batch size makes every run list from the start.
        hr = space->BrowseOPCItemIDs(OPC_FLAT, L"", VT_EMPTY, 0, &enumerator);
        if (FAILED(hr) || !enumerator)
        {
            std::printf("error: BrowseOPCItemIDs: %s\n", COpcText::HResult(hr).c_str());
            return 1;
        }
        // Each Next fills up to batch slots; the strings are freed at once and only counted.
        std::vector<LPOLESTR> texts(batch, nullptr);
        unsigned long listed = 0;
        ULONG fetched = 0;
        do
        {
            fetched = 0;
            hr = enumerator->Next(batch, texts.data(), &fetched);
            for (ULONG i = 0; i < fetched; ++i)
                CoTaskMemFree(texts[i]);
            listed += fetched;
        } while (hr == S_OK);
        if (FAILED(hr))
        {
            std::printf("error: Next: %s\n", COpcText::HResult(hr).c_str());
            return 1;
        }
        const std::string what = "flat Next of " + std::to_string(batch);
        Report(what.c_str(), listed, start);
    }
    return 0;
}
