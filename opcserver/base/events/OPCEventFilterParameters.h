// The filter of an event subscription: event-type mask, categories, severity range,
// areas and sources. Empty sets accept everything.
#pragma once

#include "foundation/mixins/Registrable.h"
#include "foundation/mixins/Resetable.h"
#include "foundation/mixins/Set.h"
#include "idl/OpcAe.h"
#include "platform/String.h"

using CEventCategorySet = CSet<DWORD, DWORD>;
using CEventTextSet = CSet<CString, LPCSTR>;

class COPCEventFilterParameters : public virtual CResetable, public virtual CRegistrable
{
public:
    static constexpr DWORD DefaultEventTypes = OPC_ALL_EVENTS;
    static constexpr DWORD DefaultLowSeverity = 1;
    static constexpr DWORD DefaultHighSeverity = 1000;

    COPCEventFilterParameters() = default;
    COPCEventFilterParameters(const COPCEventFilterParameters& other);
    COPCEventFilterParameters& operator=(const COPCEventFilterParameters&) = delete;

    // All fields; onto itself: nothing.
    void Assign(const COPCEventFilterParameters& other);
    // Equal masks and severities, and the three sets holding the same entries.
    bool IsEqual(const COPCEventFilterParameters& other) const;
    bool IsNotEqual(const COPCEventFilterParameters& other) const { return !IsEqual(other); }

    void AddCategory(DWORD category) { m_categories.Add(category); }
    void AddArea(LPCSTR area);
    void AddSource(LPCSTR source);
    // An empty category set accepts every category.
    bool AcceptsCategory(DWORD category) const;
    // Below a lowest severity other than 0, or above the highest: refused.
    bool AcceptsSeverity(DWORD severity) const;

    DWORD GetEventTypes() const { return m_eventTypes; }
    void SetEventTypes(DWORD mask) { m_eventTypes = mask; }
    DWORD GetLowSeverity() const { return m_lowSeverity; }
    void SetLowSeverity(DWORD severity) { m_lowSeverity = severity; }
    DWORD GetHighSeverity() const { return m_highSeverity; }
    void SetHighSeverity(DWORD severity) { m_highSeverity = severity; }
    const CEventCategorySet& GetCategories() const { return m_categories; }
    const CEventTextSet& GetAreas() const { return m_areas; }
    const CEventTextSet& GetSources() const { return m_sources; }

    // Back to the defaults.
    void Reset() override;
    // The filter keeps no settings: both only check that the store is given.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

private:
    DWORD m_eventTypes = DefaultEventTypes;
    CEventCategorySet m_categories;
    DWORD m_lowSeverity = DefaultLowSeverity;
    DWORD m_highSeverity = DefaultHighSeverity;
    CEventTextSet m_areas;
    CEventTextSet m_sources;
};
