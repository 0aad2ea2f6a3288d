/*
 * Copies, compares and resets an event filter and decides whether a category or a severity passes
 * it. CopySet rebuilds one set from another, and SameEntries compares two sets without regard to
 * order. Load and Save only check their argument.
 */
#include "opcserver/base/events/OPCEventFilterParameters.h"

#include "platform/InvalidArgException.h"

namespace
{
template <class SET>
void CopySet(const SET& source, SET& dest)
{
    // The destination is cleared first, so it ends with exactly the source's entries.
    dest.RemoveAll();
    for (POSITION position = source.GetStartPosition(); position != nullptr;)
        dest.Add(source.GetNext(position));
}

// Every entry of a in b; with equal counts that holds both ways.
template <class SET>
bool SameEntries(const SET& a, const SET& b)
{
    // A count mismatch ends the test before any lookup.
    if (a.GetCount() != b.GetCount())
        return false;
    for (POSITION position = a.GetStartPosition(); position != nullptr;)
        if (!b.Contains(a.GetNext(position)))
            return false;
    return true;
}
}

COPCEventFilterParameters::COPCEventFilterParameters(const COPCEventFilterParameters& other)
    : CObject(other), CResetable(other), CRegistrable(other)
{
    Assign(other);
}

void COPCEventFilterParameters::Assign(const COPCEventFilterParameters& other)
{
    if (&other == this)
        return;
    m_eventTypes = other.m_eventTypes;
    CopySet(other.m_categories, m_categories);
    m_lowSeverity = other.m_lowSeverity;
    m_highSeverity = other.m_highSeverity;
    CopySet(other.m_areas, m_areas);
    CopySet(other.m_sources, m_sources);
}

bool COPCEventFilterParameters::IsEqual(const COPCEventFilterParameters& other) const
{
    // The scalar tests run before the set walks.
    return m_eventTypes == other.m_eventTypes && m_lowSeverity == other.m_lowSeverity &&
           m_highSeverity == other.m_highSeverity && SameEntries(m_categories, other.m_categories) &&
           SameEntries(m_areas, other.m_areas) && SameEntries(m_sources, other.m_sources);
}

void COPCEventFilterParameters::AddArea(LPCSTR area)
{
    EnsureArgument(area != nullptr);
    m_areas.Add(area);
}

void COPCEventFilterParameters::AddSource(LPCSTR source)
{
    EnsureArgument(source != nullptr);
    m_sources.Add(source);
}

bool COPCEventFilterParameters::AcceptsCategory(DWORD category) const
{
    // Example: with no categories added, category 7 passes; after AddCategory(3), only 3 does.
    return m_categories.IsEmpty() || m_categories.Contains(category);
}

bool COPCEventFilterParameters::AcceptsSeverity(DWORD severity) const
{
    // A lowest severity of 0 turns off the lower bound. Example: low 0 and high 500 pass 0 and 500
    // but refuse 501; low 100 refuses 99.
    if (m_lowSeverity != 0 && severity < m_lowSeverity)
        return false;
    return severity <= m_highSeverity;
}

void COPCEventFilterParameters::Reset()
{
    // These are the same values as the field initializers, so a reset filter matches a newly built
    // one.
    m_eventTypes = DefaultEventTypes;
    m_categories.RemoveAll();
    m_lowSeverity = DefaultLowSeverity;
    m_highSeverity = DefaultHighSeverity;
    m_areas.RemoveAll();
    m_sources.RemoveAll();
}

void COPCEventFilterParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
}

void COPCEventFilterParameters::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
}
