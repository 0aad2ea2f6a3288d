// The items and values of a write command, read from its words after the group label:
// "<item> <type:value>" pairs, or "<item> <type:value> <quality|-> <time|->" groups
// where "-" leaves the quality or time unspecified.
#pragma once

#include "idl/OpcDa.h"
#include "platform/ComVariant.h"
#include "tools/opcclient/InteractiveCommand.h"

#include <vector>

class COpcSession;

class COpcWriteList
{
public:
    // The words of args from index first on name items of the group args[0]; throws
    // COpcUsageError "<command> takes ... pairs|groups" when they do not pair up.
    static COpcWriteList Values(COpcSession& session, const COpcArguments& args, size_t first, const char* command);
    static COpcWriteList Samples(COpcSession& session, const COpcArguments& args, size_t first, const char* command);

    // The samples borrow the values: a copy would leave them pointing at the original's.
    COpcWriteList(const COpcWriteList&) = delete;
    COpcWriteList& operator=(const COpcWriteList&) = delete;

    DWORD Count() const { return static_cast<DWORD>(m_handles.size()); }
    OPCHANDLE* Handles() { return m_handles.data(); }
    VARIANT* Values() { return m_values.data(); }
    OPCITEMVQT* Samples() { return m_samples.data(); }

private:
    COpcWriteList(COpcSession& session, const COpcArguments& args, size_t first, size_t width, const char* command,
                  const char* shape);
    void AddSample(const std::string& quality, const std::string& time);

    std::vector<OPCHANDLE> m_handles;
    std::vector<CComVariant> m_values;
    std::vector<OPCITEMVQT> m_samples;
};
