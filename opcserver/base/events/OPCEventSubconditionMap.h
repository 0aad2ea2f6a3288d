// The subconditions of a condition by name. The map owns them and deletes them.
#pragma once

#include "opcserver/base/events/OPCEventSubcondition.h"
#include "platform/Map.h"

#include <memory>

class COPCEventSubconditionMap : public virtual CObject
{
public:
    static constexpr INT_PTR BlockSize = 10;

    COPCEventSubconditionMap() : m_subconditions(BlockSize) {}
    COPCEventSubconditionMap(const COPCEventSubconditionMap&) = delete;
    COPCEventSubconditionMap& operator=(const COPCEventSubconditionMap&) = delete;
    ~COPCEventSubconditionMap() override;

    // RemoveAll, then a new copy of every subcondition of the other; onto itself:
    // nothing.
    void Assign(const COPCEventSubconditionMap& other);
    // Enters the subcondition under its name; a name already present, or NULL, raises
    // CInvalidArgException.
    void Add(std::unique_ptr<COPCEventSubcondition> subcondition);
    void Add(LPCSTR name, LPCSTR definition, DWORD severity, LPCSTR description);
    // Deletes an entry of the same name first, then enters the subcondition.
    void Set(std::unique_ptr<COPCEventSubcondition> subcondition);
    void Set(LPCSTR name, LPCSTR definition, DWORD severity, LPCSTR description);
    // Deletes and removes the entry; false when there is none. A NULL name raises
    // CInvalidArgException here and in the finds.
    bool Remove(LPCSTR name);
    bool Lookup(LPCSTR name, COPCEventSubcondition*& subcondition) const;
    bool Contains(LPCSTR name) const;
    INT_PTR GetCount() const { return m_subconditions.GetCount(); }
    void RemoveAll() noexcept;

private:
    CMap<CString, LPCSTR, COPCEventSubcondition*, COPCEventSubcondition*> m_subconditions;
};
