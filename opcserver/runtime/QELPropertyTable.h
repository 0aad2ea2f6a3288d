// The component's table of every OPC item property the server knows: ID, description,
// the VARTYPE of the value and a short name. Which properties a leaf has, and their
// values, come from the leaf. The table owns its rows; filled at every configuration
// load and emptied at unload, it is not changed while clients are served and needs no
// lock.
#pragma once

#include "platform/Map.h"

#include <windows.h>

class CQELProperty;

// One row of the server's standard table.
struct CQELPropertyRow
{
    DWORD id;
    const char* description;
    VARTYPE dataType;
    const char* name;
};

class CQELPropertyTable
{
public:
    // The OPC DA property sets 1-8, 100-108, 200-207, 300-312 and the server's own
    // 15000-15009, in table order.
    static const CQELPropertyRow StandardRows[];
    static const size_t StandardRowCount;

    CQELPropertyTable() = default;
    ~CQELPropertyTable() { RemoveAll(); }
    CQELPropertyTable(const CQELPropertyTable&) = delete;
    CQELPropertyTable& operator=(const CQELPropertyTable&) = delete;

    // A row with the same ID is replaced (and deleted).
    void Add(DWORD id, LPCSTR description, VARTYPE dataType, LPCSTR name);
    bool Lookup(DWORD id, CQELProperty*& property) const;
    INT_PTR GetCount() const { return m_rows.GetCount(); }
    // Deletes every row.
    void RemoveAll();

private:
    CMap<DWORD, DWORD, CQELProperty*, CQELProperty*> m_rows{10};
};
