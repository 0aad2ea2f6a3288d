// What a stress client holds of the server side: a server connection, and a group with
// what the client knows of it. A record shared between client threads is used under its
// own lock for the known handles.
#pragma once

#include "idl/OpcDa.h"
#include "tools/opcstress/RemoteRef.h"

#include <memory>
#include <mutex>
#include <vector>

struct CServerRecord
{
    explicit CServerRecord(IUnknown* pointer) : server(pointer) {}
    CRemoteRef server;
};

struct CGroupRecord
{
    CGroupRecord(IUnknown* pointer, OPCHANDLE handle, std::weak_ptr<CServerRecord> owner)
        : group(pointer), serverHandle(handle), server(std::move(owner))
    {
    }
    CRemoteRef group;
    OPCHANDLE serverHandle;
    std::weak_ptr<CServerRecord> server;

    std::mutex lock; // guards the members below
    std::vector<OPCHANDLE> items;
    std::vector<DWORD> cancelIDs;
    DWORD cookie = 0;
};

// An enumerator a client holds, with what it enumerates.
struct CEnumeratorRecord
{
    enum Kind
    {
        Groups,
        GroupNames,
        Items
    };
    CEnumeratorRecord(IUnknown* pointer, Kind what) : enumerator(pointer), kind(what) {}
    CRemoteRef enumerator;
    Kind kind;
};
