// A group of the shape server: item management, synchronous IO and group state, each
// answering with the values of ShapeData.h.
#pragma once

#include "idl/OpcDa.h"
#include "tests/opcshapes/ShapeItem.h"
#include "tests/opcshapes/ShapeUnknown.h"

#include <mutex>
#include <string>
#include <vector>

namespace OpcShapes
{
// One COM object serving item management, synchronous reads and writes, and group state.
class CShapeGroup : public CShapeUnknown<IOPCItemMgt, IOPCSyncIO, IOPCGroupStateMgt>
{
public:
    // The group's server handle is not stored: GetState reports 1 for every group.
    CShapeGroup(std::wstring name, OPCHANDLE hClientGroup, DWORD updateRate)
        : m_name(std::move(name)), m_hClientGroup(hClientGroup), m_updateRate(updateRate) {}

    // IOPCItemMgt
    HRESULT STDMETHODCALLTYPE AddItems(DWORD count, OPCITEMDEF* items, OPCITEMRESULT** results, HRESULT** errors) override;
    HRESULT STDMETHODCALLTYPE ValidateItems(DWORD count, OPCITEMDEF* items, BOOL blobUpdate, OPCITEMRESULT** results,
                                            HRESULT** errors) override;
    HRESULT STDMETHODCALLTYPE RemoveItems(DWORD count, OPCHANDLE* handles, HRESULT** errors) override;
    HRESULT STDMETHODCALLTYPE SetActiveState(DWORD count, OPCHANDLE* handles, BOOL active, HRESULT** errors) override;
    HRESULT STDMETHODCALLTYPE SetClientHandles(DWORD count, OPCHANDLE* handles, OPCHANDLE* clients, HRESULT** errors) override;
    HRESULT STDMETHODCALLTYPE SetDatatypes(DWORD count, OPCHANDLE* handles, VARTYPE* types, HRESULT** errors) override;
    HRESULT STDMETHODCALLTYPE CreateEnumerator(REFIID iid, IUnknown** unknown) override;

    // IOPCSyncIO
    HRESULT STDMETHODCALLTYPE Read(OPCDATASOURCE source, DWORD count, OPCHANDLE* handles, OPCITEMSTATE** values,
                                   HRESULT** errors) override;
    HRESULT STDMETHODCALLTYPE Write(DWORD count, OPCHANDLE* handles, VARIANT* values, HRESULT** errors) override;

    // IOPCGroupStateMgt
    HRESULT STDMETHODCALLTYPE GetState(DWORD* updateRate, BOOL* active, LPWSTR* name, LONG* timeBias, FLOAT* deadband,
                                       DWORD* lcid, OPCHANDLE* hClientGroup, OPCHANDLE* hServerGroup) override;
    HRESULT STDMETHODCALLTYPE SetState(DWORD* requestedRate, DWORD* revisedRate, BOOL* active, LONG* timeBias,
                                       FLOAT* deadband, DWORD* lcid, OPCHANDLE* hClientGroup) override;
    HRESULT STDMETHODCALLTYPE SetName(LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE CloneGroup(LPCWSTR name, REFIID iid, IUnknown** unknown) override;

private:
    // add chooses between storing items with fresh handles (AddItems) and only checking them
    // (ValidateItems).
    HRESULT CheckItems(DWORD count, const OPCITEMDEF* items, bool add, OPCITEMRESULT** results, HRESULT** errors);
    // change gets the found item, its index in the call and data, so one loop serves every
    // per-handle call.
    HRESULT PerHandle(DWORD count, const OPCHANDLE* handles, HRESULT** errors, void (*change)(CShapeItem&, DWORD, const void*),
                      const void* data);
    // The caller must already hold m_lock.
    CShapeItem* Find(OPCHANDLE handle);

    // Guards every field below, because COM calls can arrive on several threads.
    std::mutex m_lock;
    std::wstring m_name;
    OPCHANDLE m_hClientGroup;
    DWORD m_updateRate;
    BOOL m_active = TRUE;
    // Kept in the order added. Enumerators take a copy, so later changes do not reach them.
    std::vector<CShapeItem> m_items;
    // Starts at 1 because server handle 0 means "not added" and marks items for removal.
    OPCHANDLE m_nextHandle = 1;
};
}
