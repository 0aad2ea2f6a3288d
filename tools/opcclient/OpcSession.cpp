/*
 * Holds what interactive commands share: a map from label to group (COM object, server handle, and
 * item ID to server handle) and a counter for client handles. Group, FindGroup and AddGroup manage
 * that map, and ItemHandle and ItemHandles turn words into server handles. Result, Item and Line
 * print records to stdout. ResultWithErrors and ResultWithSamples take the task-allocated arrays a
 * server call returned and free them once printed.
 */
#include "tools/opcclient/OpcSession.h"

#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcText.h"

#include <cstdio>

COpcSessionGroup& COpcSession::Group(const std::string& label)
{
    COpcSessionGroup* group = FindGroup(label);
    if (!group)
        throw COpcUsageError{"no group labelled " + label};
    return *group;
}

COpcSessionGroup* COpcSession::FindGroup(const std::string& label)
{
    auto found = m_groups.find(label);
    return found == m_groups.end() ? nullptr : &found->second;
}

COpcSessionGroup& COpcSession::AddGroup(const std::string& label, IUnknown* object, OPCHANDLE serverHandle)
{
    // A taken label is refused, so an existing group's reference and item map are never replaced.
    if (FindGroup(label))
        throw COpcUsageError{"group label taken: " + label};
    // operator[] default-constructs the entry, which the check above guarantees is new.
    COpcSessionGroup& group = m_groups[label];
    group.object = object;
    group.serverHandle = serverHandle;
    return group;
}

OPCHANDLE COpcSession::ItemHandle(const std::string& label, const std::string& reference)
{
    // The '#' form skips the label lookup: "#17" gives handle 17 even if the label is unknown or
    // no item with that handle was added, so raw handles can be passed to the server.
    if (!reference.empty() && reference[0] == '#')
        return static_cast<OPCHANDLE>(COpcArgumentParser::Number(reference.substr(1)));
    COpcSessionGroup& group = Group(label);
    // Item IDs are stored wide, so the word is first converted from the ANSI code page.
    auto found = group.items.find(COpcText::Wide(reference.c_str()));
    if (found == group.items.end())
        throw COpcUsageError{"no item " + reference + " added to " + label};
    return found->second;
}

void COpcSession::Result(const char* method, HRESULT hr, const std::string& fields)
{
    // For example, Result("AddGroup", S_OK, "handle=3") prints "AddGroup 0x00000000 handle=3".
    // With empty fields no trailing space is written.
    std::printf("%s 0x%08lX%s%s\n", method, static_cast<unsigned long>(hr), fields.empty() ? "" : " ", fields.c_str());
}

void COpcSession::Item(size_t index, HRESULT hr, const std::string& fields)
{
    std::printf("item %u 0x%08lX%s%s\n", static_cast<unsigned>(index), static_cast<unsigned long>(hr),
                fields.empty() ? "" : " ", fields.c_str());
}

void COpcSession::Line(const std::string& text)
{
    std::printf("%s\n", text.c_str());
}

std::vector<OPCHANDLE> COpcSession::ItemHandles(const std::string& label, COpcArguments::const_iterator first,
                                                COpcArguments::const_iterator last)
{
    std::vector<OPCHANDLE> handles;
    for (auto reference = first; reference != last; ++reference)
        handles.push_back(ItemHandle(label, *reference));
    return handles;
}

void COpcSession::ResultWithErrors(const char* method, HRESULT hr, HRESULT* rawErrors, size_t count)
{
    // Wrapped before anything else so the array is freed on every path, including the early
    // return.
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    Result(method, hr);
    // When the call failed or returned no array, only the call's own record is printed.
    if (FAILED(hr) || !errors.Get())
        return;
    for (size_t i = 0; i < count; ++i)
        Item(i, errors.Get()[i]);
}

void COpcSession::ResultWithSamples(const char* method, HRESULT hr, size_t count, VARIANT* rawValues,
                                    WORD* rawQualities, FILETIME* rawTimes, HRESULT* rawErrors)
{
    CComTaskMemPtr<VARIANT> values(rawValues);
    CComTaskMemPtr<WORD> qualities(rawQualities);
    CComTaskMemPtr<FILETIME> times(rawTimes);
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    Result(method, hr);
    if (FAILED(hr) || !values.Get() || !qualities.Get() || !times.Get() || !errors.Get())
        return;
    for (size_t i = 0; i < count; ++i)
    {
        Item(i, errors.Get()[i], COpcText::Sample(qualities.Get()[i], times.Get()[i], values.Get()[i]));
        // Each VARIANT is cleared after it is printed, since it may own a BSTR or array that
        // freeing the outer block would not release.
        VariantClear(&values.Get()[i]);
    }
}
