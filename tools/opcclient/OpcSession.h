// What the interactive commands share: the connection, the groups this session holds
// (by label) with the item IDs it added to each, and the output records described in
// InteractiveCommand.h.
#pragma once

#include "platform/ComPtr.h"
#include "tools/opcclient/InteractiveCommand.h"
#include "tools/opcclient/OpcConnection.h"

#include <map>
#include <string>
#include <vector>

struct COpcSessionGroup
{
    CComPtr<IUnknown> object;  // one reference of the group, held until removegroup
    OPCHANDLE serverHandle = 0;
    std::map<std::wstring, OPCHANDLE> items;  // item ID -> server handle of its first add here
};

class COpcSession
{
public:
    explicit COpcSession(COpcConnection& connection) : m_connection(connection) {}

    COpcConnection& Connection() { return m_connection; }
    IOPCServer* Server() { return m_connection.Server(); }

    // Throws COpcUsageError for an unknown label.
    COpcSessionGroup& Group(const std::string& label);
    COpcSessionGroup* FindGroup(const std::string& label);
    // Throws COpcUsageError when the label is taken.
    COpcSessionGroup& AddGroup(const std::string& label, IUnknown* object, OPCHANDLE serverHandle);
    void ForgetGroup(const std::string& label) { m_groups.erase(label); }
    const std::map<std::string, COpcSessionGroup>& Groups() const { return m_groups; }

    // An interface of the group; on failure prints "QueryInterface 0x... iid=<name>" and
    // gives null.
    template <class I>
    CComPtr<I> GroupInterface(const std::string& label, REFIID iid, const char* iidName)
    {
        CComPtr<I> result;
        const HRESULT hr = Group(label).object.QueryInterface(iid, &result);
        if (FAILED(hr))
            Result("QueryInterface", hr, std::string("iid=") + iidName);
        return result;
    }

    // "#<n>" or an item ID this session added to the group; throws COpcUsageError.
    OPCHANDLE ItemHandle(const std::string& label, const std::string& reference);
    // The handles of the words [first, last).
    std::vector<OPCHANDLE> ItemHandles(const std::string& label, COpcArguments::const_iterator first,
                                       COpcArguments::const_iterator last);

    // The records.
    void Result(const char* method, HRESULT hr, const std::string& fields = std::string());
    void Item(size_t index, HRESULT hr, const std::string& fields = std::string());
    void Line(const std::string& text);
    // The call's record, then "item <i> 0x<error>" for each of `count` items unless the
    // call failed; frees the task-allocated error array.
    void ResultWithErrors(const char* method, HRESULT hr, HRESULT* errors, size_t count);
    // The call's record, then "item <i> 0x<error> quality=.. time=.. vt=.. value=.." for
    // each of `count` items unless the call failed; frees the task-allocated arrays.
    void ResultWithSamples(const char* method, HRESULT hr, size_t count, VARIANT* values, WORD* qualities,
                           FILETIME* times, HRESULT* errors);

    // Client handles handed out by additems: unique within the session.
    OPCHANDLE NextClientHandle() { return ++m_lastClientHandle; }

private:
    COpcConnection& m_connection;
    std::map<std::string, COpcSessionGroup> m_groups;
    OPCHANDLE m_lastClientHandle = 0;
};
