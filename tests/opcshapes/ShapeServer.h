// The shape server object: one method of each string and array shape that the OPC
// server interfaces carry, answering with the values of ShapeData.h.
#pragma once

#include "idl/OpcCommon.h"
#include "idl/OpcDa.h"
#include "tests/opcshapes/ShapeUnknown.h"

#include <mutex>
#include <string>

namespace OpcShapes
{
// Reference counting and QueryInterface over the six listed interfaces come from CShapeUnknown,
// whose constructor and destructor also count the object for the server's lifetime. IOPCServer,
// listed first, gives the IUnknown identity.
class CShapeServer : public CShapeUnknown<IOPCServer, IOPCCommon, IOPCBrowseServerAddressSpace, IOPCItemProperties,
                                          IOPCBrowse, IOPCItemIO>
{
public:
    // IOPCServer
    HRESULT STDMETHODCALLTYPE AddGroup(LPCWSTR name, BOOL active, DWORD requestedRate, OPCHANDLE hClientGroup, LONG* timeBias,
                                       FLOAT* deadband, DWORD lcid, OPCHANDLE* hServerGroup, DWORD* revisedRate, REFIID iid,
                                       IUnknown** unknown) override;
    // Uses the LCID passed in. The IOPCCommon overload calls it with m_lcid.
    HRESULT STDMETHODCALLTYPE GetErrorString(HRESULT code, LCID lcid, LPWSTR* text) override;
    // Every name is refused.
    HRESULT STDMETHODCALLTYPE GetGroupByName(LPCWSTR name, REFIID iid, IUnknown** unknown) override;
    HRESULT STDMETHODCALLTYPE GetStatus(OPCSERVERSTATUS** status) override;
    // Always succeeds without looking at the handle.
    HRESULT STDMETHODCALLTYPE RemoveGroup(OPCHANDLE hServerGroup, BOOL force) override;
    HRESULT STDMETHODCALLTYPE CreateGroupEnumerator(OPCENUMSCOPE scope, REFIID iid, IUnknown** unknown) override;

    // IOPCCommon
    HRESULT STDMETHODCALLTYPE SetLocaleID(LCID lcid) override;
    // Returns whatever SetLocaleID stored last, or the default below.
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* lcid) override;
    // Caller owns the returned array and frees it with the task allocator.
    HRESULT STDMETHODCALLTYPE QueryAvailableLocaleIDs(DWORD* count, LCID** lcids) override;
    HRESULT STDMETHODCALLTYPE GetErrorString(HRESULT code, LPWSTR* text) override;
    // The name ends up in the vendor text of GetStatus.
    HRESULT STDMETHODCALLTYPE SetClientName(LPCWSTR name) override;

    // IOPCBrowseServerAddressSpace
    HRESULT STDMETHODCALLTYPE QueryOrganization(OPCNAMESPACETYPE* type) override;
    // Sets the position that BrowseOPCItemIDs puts in front of every name.
    HRESULT STDMETHODCALLTYPE ChangeBrowsePosition(OPCBROWSEDIRECTION direction, LPCWSTR position) override;
    HRESULT STDMETHODCALLTYPE BrowseOPCItemIDs(OPCBROWSETYPE type, LPCWSTR filter, VARTYPE dataType, DWORD accessRights,
                                               IEnumString** texts) override;
    HRESULT STDMETHODCALLTYPE GetItemID(LPWSTR dataId, LPWSTR* itemId) override;
    // Always E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE BrowseAccessPaths(LPCWSTR itemId, IEnumString** texts) override;

    // IOPCItemProperties
    HRESULT STDMETHODCALLTYPE QueryAvailableProperties(LPWSTR itemId, DWORD* count, DWORD** ids, LPWSTR** descriptions,
                                                       VARTYPE** types) override;
    // ID 0 is refused per entry, and the call then returns S_FALSE.
    HRESULT STDMETHODCALLTYPE GetItemProperties(LPWSTR itemId, DWORD count, DWORD* ids, VARIANT** values,
                                                HRESULT** errors) override;
    // ID 0 is refused per entry. Other IDs are answered from itemId.
    HRESULT STDMETHODCALLTYPE LookupItemIDs(LPWSTR itemId, DWORD count, DWORD* ids, LPWSTR** itemIds, HRESULT** errors) override;

    // IOPCBrowse
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD itemCount, LPWSTR* itemIds, BOOL returnValues, DWORD propertyCount,
                                            DWORD* propertyIds, OPCITEMPROPERTIES** properties) override;
    // The continuation point is both read and replaced. The caller passes in its last one and
    // receives the next one, or null after the last page.
    HRESULT STDMETHODCALLTYPE Browse(LPWSTR itemId, LPWSTR* continuation, DWORD maxElements, OPCBROWSEFILTER filter,
                                     LPWSTR nameFilter, LPWSTR vendorFilter, BOOL returnAll, BOOL returnValues,
                                     DWORD propertyCount, DWORD* propertyIds, BOOL* more, DWORD* count,
                                     OPCBROWSEELEMENT** elements) override;

    // IOPCItemIO
    HRESULT STDMETHODCALLTYPE Read(DWORD count, LPCWSTR* itemIds, DWORD* maxAge, VARIANT** values, WORD** qualities,
                                   FILETIME** times, HRESULT** errors) override;
    // Succeeds per entry only for the value, quality and time Read would give for that item ID.
    HRESULT STDMETHODCALLTYPE WriteVQT(DWORD count, LPCWSTR* itemIds, OPCITEMVQT* values, HRESULT** errors) override;

private:
    // Taken by the methods that set or read the three fields below.
    std::mutex m_lock;
    // Set by SetClientName and folded into the vendor text of GetStatus.
    std::wstring m_clientName;
    // Prefix of every name BrowseOPCItemIDs returns.
    std::wstring m_browsePosition;
    // Default locale, which is also the first ID QueryAvailableLocaleIDs offers.
    LCID m_lcid = 0x800;
};
}
