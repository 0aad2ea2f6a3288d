/*
 * Implements one server group as a COM object whose state sits behind m_lock: added items are kept
 * in m_items with server handles counting up from m_nextHandle, and the per-handle calls (remove,
 * activate, client handles, data types) all go through PerHandle, which finds each item and
 * applies a small change function. Read answers every handle, known or not, with the value
 * MakeItemValue derives from the handle. Write stores nothing and only checks each value against
 * IsItemValue. Group state is kept for name, rate, active flag and client handle, and GetState
 * adds fixed values for the rest.
 */
#include "tests/opcshapes/ShapeGroup.h"

#include "idl/OpcError.h"
#include "tests/opcshapes/ShapeAlloc.h"
#include "tests/opcshapes/ShapeData.h"
#include "tests/opcshapes/ShapeEnumItemAttributes.h"

namespace OpcShapes
{
namespace
{
// A handle the group does not know still reads: the benchmark reads without adding items.
CShapeItem Anonymous(OPCHANDLE handle)
{
    // The client handle repeats the server handle, so Read reports hClient equal to the handle it
    // was asked about.
    CShapeItem item;
    item.hClient = handle;
    item.hServer = handle;
    return item;
}
}

// Linear search by server handle that takes no lock itself; its callers hold m_lock, and the
// returned pointer into m_items is good only while that lock is held and the vector is not
// resized.
CShapeItem* CShapeGroup::Find(OPCHANDLE handle)
{
    for (CShapeItem& item : m_items)
        if (item.hServer == handle)
            return &item;
    return nullptr;
}

// Shared body of AddItems and ValidateItems. With add false, nothing is stored and each result
// carries server handle 0. Argument errors return E_INVALIDARG before the output pointers are
// touched.
HRESULT CShapeGroup::CheckItems(DWORD count, const OPCITEMDEF* items, bool add, OPCITEMRESULT** results, HRESULT** errors)
{
    if (!results || !errors || (count && !items))
        return E_INVALIDARG;
    *results = nullptr;
    *errors = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    CTaskArray<OPCITEMRESULT> out(count);
    CTaskArray<HRESULT> codes(count);
    HRESULT overall = S_OK;
    for (DWORD i = 0; i < count; ++i) {
        const OPCITEMDEF& def = items[i];
        // A null or empty item ID fails only that entry, and the call as a whole returns S_FALSE.
        if (!def.szItemID || !*def.szItemID) {
            codes[i] = OPC_E_INVALIDITEMID;
            overall = S_FALSE;
            continue;
        }
        CShapeItem item;
        item.itemId = def.szItemID;
        item.accessPath = def.szAccessPath ? def.szAccessPath : L"";
        item.hClient = def.hClient;
        item.active = def.bActive;
        item.requestedType = def.vtRequestedDataType;
        // A null pBlob gives an empty blob whatever dwBlobSize says.
        item.blob.assign(def.pBlob, def.pBlob + (def.pBlob ? def.dwBlobSize : 0));
        // Handles start at 1 and only rise, so a handle freed by RemoveItems is not handed out
        // again, and 0 stays free to mean "not added".
        item.hServer = add ? m_nextHandle++ : 0;
        OPCITEMRESULT& r = out[i];
        r.hServer = item.hServer;
        r.vtCanonicalDataType = VT_BSTR;
        r.dwAccessRights = OPC_READABLE | OPC_WRITEABLE;
        // The blob comes back reversed, so the client sees both directions were carried.
        r.dwBlobSize = static_cast<DWORD>(item.blob.size());
        // Example: a blob of bytes 1, 2, 3 comes back as 3, 2, 1.
        if (r.dwBlobSize) {
            r.pBlob = TaskArray<BYTE>(r.dwBlobSize);
            for (DWORD b = 0; b < r.dwBlobSize; ++b)
                r.pBlob[b] = item.blob[r.dwBlobSize - 1 - b];
        }
        codes[i] = S_OK;
        if (add)
            m_items.push_back(item);
    }
    *results = out.Detach();
    *errors = codes.Detach();
    return overall;
}

HRESULT CShapeGroup::AddItems(DWORD count, OPCITEMDEF* items, OPCITEMRESULT** results, HRESULT** errors)
{
    return Guarded([&] { return CheckItems(count, items, true, results, errors); });
}

HRESULT CShapeGroup::ValidateItems(DWORD count, OPCITEMDEF* items, BOOL, OPCITEMRESULT** results, HRESULT** errors)
{
    return Guarded([&] { return CheckItems(count, items, false, results, errors); });
}

// Applies change to each item found by handle while holding the lock. Index i lets change read the
// i-th entry of a parallel array passed through data. Handles that are not found get
// OPC_E_INVALIDHANDLE and the call returns S_FALSE.
HRESULT CShapeGroup::PerHandle(DWORD count, const OPCHANDLE* handles, HRESULT** errors,
                               void (*change)(CShapeItem&, DWORD, const void*), const void* data)
{
    if (!errors || (count && !handles))
        return E_INVALIDARG;
    *errors = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    CTaskArray<HRESULT> codes(count);
    HRESULT overall = S_OK;
    for (DWORD i = 0; i < count; ++i) {
        CShapeItem* item = Find(handles[i]);
        if (!item) {
            codes[i] = OPC_E_INVALIDHANDLE;
            overall = S_FALSE;
            continue;
        }
        change(*item, i, data);
        codes[i] = S_OK;
    }
    *errors = codes.Detach();
    return overall;
}

HRESULT CShapeGroup::RemoveItems(DWORD count, OPCHANDLE* handles, HRESULT** errors)
{
    return Guarded([&] {
        // Removal takes two steps: PerHandle marks the found items with server handle 0, then the
        // erase runs under a second lock. The 0 can serve as the mark because CheckItems stores
        // only handles from 1 up.
        HRESULT hr = PerHandle(count, handles, errors, [](CShapeItem& item, DWORD, const void*) { item.hServer = 0; }, nullptr);
        std::lock_guard<std::mutex> guard(m_lock);
        std::erase_if(m_items, [](const CShapeItem& item) { return item.hServer == 0; });
        return hr;
    });
}

HRESULT CShapeGroup::SetActiveState(DWORD count, OPCHANDLE* handles, BOOL active, HRESULT** errors)
{
    return Guarded([&] {
        return PerHandle(count, handles, errors,
                         [](CShapeItem& item, DWORD, const void* data) { item.active = *static_cast<const BOOL*>(data); }, &active);
    });
}

HRESULT CShapeGroup::SetClientHandles(DWORD count, OPCHANDLE* handles, OPCHANDLE* clients, HRESULT** errors)
{
    return Guarded([&] {
        // PerHandle checks only handles and errors, so the parallel array is checked here.
        if (count && !clients)
            return E_INVALIDARG;
        return PerHandle(count, handles, errors,
                         [](CShapeItem& item, DWORD i, const void* data) { item.hClient = static_cast<const OPCHANDLE*>(data)[i]; },
                         clients);
    });
}

HRESULT CShapeGroup::SetDatatypes(DWORD count, OPCHANDLE* handles, VARTYPE* types, HRESULT** errors)
{
    return Guarded([&] {
        if (count && !types)
            return E_INVALIDARG;
        return PerHandle(count, handles, errors,
                         [](CShapeItem& item, DWORD i, const void* data) { item.requestedType = static_cast<const VARTYPE*>(data)[i]; },
                         types);
    });
}

HRESULT CShapeGroup::CreateEnumerator(REFIID iid, IUnknown** unknown)
{
    return Guarded([&] {
        if (!unknown)
            return E_POINTER;
        *unknown = nullptr;
        std::lock_guard<std::mutex> guard(m_lock);
        // With no items this returns S_FALSE and leaves *unknown null instead of handing out an
        // empty enumerator.
        if (m_items.empty())
            return S_FALSE;
        // The local AddRef and Release keep the enumerator alive across QueryInterface, so the
        // reference the caller holds is the one QueryInterface gave.
        auto* enumerator = new CShapeEnumItemAttributes(m_items);
        enumerator->AddRef();
        HRESULT hr = enumerator->QueryInterface(iid, reinterpret_cast<void**>(unknown));
        enumerator->Release();
        return hr;
    });
}

HRESULT CShapeGroup::Read(OPCDATASOURCE, DWORD count, OPCHANDLE* handles, OPCITEMSTATE** values, HRESULT** errors)
{
    return Guarded([&] {
        if (!values || !errors || (count && !handles))
            return E_INVALIDARG;
        *values = nullptr;
        *errors = nullptr;
        std::lock_guard<std::mutex> guard(m_lock);
        CTaskArray<OPCITEMSTATE> states(count);
        CTaskArray<HRESULT> codes(count);
        for (DWORD i = 0; i < count; ++i) {
            CShapeItem* known = Find(handles[i]);
            // An unknown handle still reads. Example: handle 7 is unknown, 7 % 3 = 1, so the value
            // is the BSTR TextValue(7) with hClient 7.
            CShapeItem item = known ? *known : Anonymous(handles[i]);
            OPCITEMSTATE& s = states[i];
            s.hClient = item.hClient;
            // Timestamps are the fixed base time plus hServer seconds, so the client can compute
            // the expected time.
            s.ftTimeStamp = TimeOf(item.hServer);
            s.wQuality = GoodQuality;
            if (!MakeItemValue(item.hServer, &s.vDataValue))
                throw std::bad_alloc();
            codes[i] = S_OK;
        }
        *values = states.Detach();
        *errors = codes.Detach();
        return S_OK;
    });
}

HRESULT CShapeGroup::Write(DWORD count, OPCHANDLE* handles, VARIANT* values, HRESULT** errors)
{
    return Guarded([&] {
        // No lock is taken because Write touches no member. Each value is compared with the shape
        // the handle implies, whether or not the group holds the handle.
        if (!errors || (count && (!handles || !values)))
            return E_INVALIDARG;
        *errors = nullptr;
        CTaskArray<HRESULT> codes(count);
        HRESULT overall = S_OK;
        for (DWORD i = 0; i < count; ++i) {
            // Example: handle 4 gives 4 % 3 = 1, so only a VT_BSTR equal to TextValue(4) passes,
            // and anything else is OPC_E_BADTYPE.
            codes[i] = IsItemValue(handles[i], values[i]) ? S_OK : OPC_E_BADTYPE;
            if (codes[i] != S_OK)
                overall = S_FALSE;
        }
        *errors = codes.Detach();
        return overall;
    });
}

HRESULT CShapeGroup::GetState(DWORD* updateRate, BOOL* active, LPWSTR* name, LONG* timeBias, FLOAT* deadband, DWORD* lcid,
                              OPCHANDLE* hClientGroup, OPCHANDLE* hServerGroup)
{
    return Guarded([&] {
        // Every out pointer is required, even for fields the caller might not want.
        if (!updateRate || !active || !name || !timeBias || !deadband || !lcid || !hClientGroup || !hServerGroup)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        *name = TaskString(m_name);
        *updateRate = m_updateRate;
        *active = m_active;
        *timeBias = -60;
        *deadband = 12.5f;
        *lcid = 0x800;
        *hClientGroup = m_hClientGroup;
        *hServerGroup = 1;
        return S_OK;
    });
}

// Time bias, deadband and locale are ignored. A null requestedRate, active or hClientGroup leaves
// that field as it was.
HRESULT CShapeGroup::SetState(DWORD* requestedRate, DWORD* revisedRate, BOOL* active, LONG*, FLOAT*, DWORD*,
                              OPCHANDLE* hClientGroup)
{
    return Guarded([&] {
        if (!revisedRate)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        if (requestedRate)
            m_updateRate = *requestedRate;
        if (active)
            m_active = *active;
        if (hClientGroup)
            m_hClientGroup = *hClientGroup;
        *revisedRate = m_updateRate;
        return S_OK;
    });
}

HRESULT CShapeGroup::SetName(LPCWSTR name)
{
    return Guarded([&] {
        if (!name)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        m_name = name;
        return S_OK;
    });
}

// Only clears the out pointer and reports E_NOTIMPL.
HRESULT CShapeGroup::CloneGroup(LPCWSTR, REFIID, IUnknown** unknown)
{
    if (unknown)
        *unknown = nullptr;
    return E_NOTIMPL;
}
}
