// Synchronous IO: IOPCSyncIO and IOPCSyncIO2 of a group. Values are "<type>:<text>"
// (see COpcArgumentParser::Value).
//   read <group> <cache|device|source number> <item>...
//       Read 0x...; item <i> 0x... client=<c> quality=0x.. time=<ISO> vt=<n> value=<text>
//   readmaxage <group> <max age ms> <item>...
//       ReadMaxAge 0x...; item <i> 0x... quality=0x.. time=<ISO> vt=<n> value=<text>
//   write <group> <item> <value> [<item> <value>...]
//       Write 0x...; item <i> 0x...
//   writevqt <group> <item> <value> <quality|-> <time|-> [...]
//       WriteVQT 0x...; item <i> 0x...   ("-" leaves the quality or time unspecified)
#include "idl/OpcDa.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"
#include "tools/opcclient/OpcText.h"

#include <strings.h>

#include <cstdio>

namespace
{
using P = COpcArgumentParser;

std::string Sample(WORD quality, const FILETIME& time, const VARIANT& value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", quality);
    return std::string("quality=") + text + " time=" + COpcText::Time(time) + " " + COpcText::Value(value);
}

OPCDATASOURCE Source(const std::string& word)
{
    if (strcasecmp(word.c_str(), "cache") == 0)
        return OPC_DS_CACHE;
    if (strcasecmp(word.c_str(), "device") == 0)
        return OPC_DS_DEVICE;
    return static_cast<OPCDATASOURCE>(P::Number(word));
}

void Read(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "read <group> <cache|device|source> <item>...");
    const OPCDATASOURCE source = Source(args[1]);
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 2, args.end());
    CComPtr<IOPCSyncIO> io = session.GroupInterface<IOPCSyncIO>(args[0], IID_IOPCSyncIO, "IOPCSyncIO");
    if (!io)
        return;
    OPCITEMSTATE* rawStates = nullptr;
    HRESULT* rawErrors = nullptr;
    const HRESULT hr = io->Read(source, static_cast<DWORD>(handles.size()), handles.data(), &rawStates, &rawErrors);
    CComTaskMemPtr<OPCITEMSTATE> states(rawStates);
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    session.Result("Read", hr);
    if (FAILED(hr) || !states.Get() || !errors.Get())
        return;
    for (size_t i = 0; i < handles.size(); ++i)
    {
        OPCITEMSTATE& state = states.Get()[i];
        session.Item(i, errors.Get()[i],
                     "client=" + std::to_string(state.hClient) + " " + Sample(state.wQuality, state.ftTimeStamp, state.vDataValue));
        VariantClear(&state.vDataValue);
    }
}

void ReadMaxAge(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 2, "readmaxage <group> <max age ms> <item>...");
    const DWORD maxAge = P::Number(args[1]);
    std::vector<OPCHANDLE> handles = session.ItemHandles(args[0], args.begin() + 2, args.end());
    std::vector<DWORD> maxAges(handles.size(), maxAge);
    CComPtr<IOPCSyncIO2> io = session.GroupInterface<IOPCSyncIO2>(args[0], IID_IOPCSyncIO2, "IOPCSyncIO2");
    if (!io)
        return;
    VARIANT* rawValues = nullptr;
    WORD* rawQualities = nullptr;
    FILETIME* rawTimes = nullptr;
    HRESULT* rawErrors = nullptr;
    const HRESULT hr = io->ReadMaxAge(static_cast<DWORD>(handles.size()), handles.data(), maxAges.data(), &rawValues,
                                      &rawQualities, &rawTimes, &rawErrors);
    CComTaskMemPtr<VARIANT> values(rawValues);
    CComTaskMemPtr<WORD> qualities(rawQualities);
    CComTaskMemPtr<FILETIME> times(rawTimes);
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    session.Result("ReadMaxAge", hr);
    if (FAILED(hr) || !values.Get() || !qualities.Get() || !times.Get() || !errors.Get())
        return;
    for (size_t i = 0; i < handles.size(); ++i)
    {
        session.Item(i, errors.Get()[i], Sample(qualities.Get()[i], times.Get()[i], values.Get()[i]));
        VariantClear(&values.Get()[i]);
    }
}

void Write(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 3, "write <group> <item> <type:value> [<item> <type:value>...]");
    if ((args.size() - 1) % 2 != 0)
        throw COpcUsageError{"write takes <item> <type:value> pairs"};
    std::vector<OPCHANDLE> handles;
    std::vector<CComVariant> values;
    for (size_t i = 1; i + 1 < args.size(); i += 2)
    {
        handles.push_back(session.ItemHandle(args[0], args[i]));
        values.push_back(P::Value(args[i + 1]));
    }
    CComPtr<IOPCSyncIO> io = session.GroupInterface<IOPCSyncIO>(args[0], IID_IOPCSyncIO, "IOPCSyncIO");
    if (!io)
        return;
    HRESULT* errors = nullptr;
    const HRESULT hr = io->Write(static_cast<DWORD>(handles.size()), handles.data(), values.data(), &errors);
    session.ResultWithErrors("Write", hr, errors, handles.size());
}

void WriteVQT(COpcSession& session, const COpcArguments& args)
{
    P::Require(args, 5, "writevqt <group> <item> <type:value> <quality|-> <time|-> [...]");
    if ((args.size() - 1) % 4 != 0)
        throw COpcUsageError{"writevqt takes <item> <type:value> <quality|-> <time|-> groups"};
    std::vector<OPCHANDLE> handles;
    std::vector<CComVariant> values;
    std::vector<OPCITEMVQT> samples;
    for (size_t i = 1; i + 3 < args.size(); i += 4)
    {
        handles.push_back(session.ItemHandle(args[0], args[i]));
        values.push_back(P::Value(args[i + 1]));
        OPCITEMVQT sample{};
        sample.bQualitySpecified = args[i + 2] != "-";
        sample.wQuality = sample.bQualitySpecified ? static_cast<WORD>(P::Number(args[i + 2])) : 0;
        sample.bTimeStampSpecified = args[i + 3] != "-";
        if (sample.bTimeStampSpecified)
            sample.ftTimeStamp = P::Time(args[i + 3]);
        samples.push_back(sample);
    }
    // The samples borrow the values: the vector owns them.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i].vDataValue = values[i];
    CComPtr<IOPCSyncIO2> io = session.GroupInterface<IOPCSyncIO2>(args[0], IID_IOPCSyncIO2, "IOPCSyncIO2");
    if (!io)
        return;
    HRESULT* errors = nullptr;
    const HRESULT hr = io->WriteVQT(static_cast<DWORD>(handles.size()), handles.data(), samples.data(), &errors);
    session.ResultWithErrors("WriteVQT", hr, errors, handles.size());
}

const COpcCommand Commands[] = {
    {"read", "read <group> <cache|device|source> <item>...", Read},
    {"readmaxage", "readmaxage <group> <max age ms> <item>...", ReadMaxAge},
    {"write", "write <group> <item> <type:value> [<item> <type:value>...]", Write},
    {"writevqt", "writevqt <group> <item> <type:value> <quality|-> <time|-> [...]", WriteVQT},
};
const COpcCommandRegistration registration(Commands);
} // namespace
