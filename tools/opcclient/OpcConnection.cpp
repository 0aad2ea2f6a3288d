/*
 * Resolves the server name to a CLSID, reading a leading brace as a CLSID string and anything else
 * as a ProgID, then creates the server out of process for IOPCServer; failedStep is set before
 * each call, so it names the one that failed.
 */
#include "tools/opcclient/OpcConnection.h"

#include "tools/opcclient/OpcText.h"

HRESULT COpcConnection::Connect(const char* server, std::string& failedStep)
{
    std::wstring name = COpcText::Wide(server);
    CLSID clsid{};
    HRESULT hr;
    if (!name.empty() && name.front() == L'{') {
        failedStep = "CLSIDFromString";
        hr = CLSIDFromString(name.c_str(), &clsid);
    } else {
        failedStep = "CLSIDFromProgID";
        hr = CLSIDFromProgID(name.c_str(), &clsid);
    }
    if (FAILED(hr))
        return hr;
    failedStep = "CoCreateInstance";
    return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer, reinterpret_cast<void**>(&m_server));
}
