/*
 * Extends CStringList with copying from any CStringList, element-wise equality and joining into
 * one text. Every constructor and assignment goes through AssignFrom, which empties the list and
 * copies the entries in order. Both join directions share Append, which puts the separator before
 * every entry except the first.
 */
#include "foundation/text/StringListPlus.h"

namespace
{
// This block size is passed to the CStringList base by every constructor.
constexpr INT_PTR ListBlockSize = 10;

void Append(CString& out, const CString& entry, const char* separator, bool first)
{
    if (separator != nullptr && !first)
        out += separator;
    out += entry;
}
}

CStringListPlus::CStringListPlus() : CStringList(ListBlockSize)
{
}

CStringListPlus::CStringListPlus(const CStringList& source) : CStringList(ListBlockSize)
{
    AssignFrom(source);
}

CStringListPlus::CStringListPlus(const CStringListPlus& source)
    : CObject(), CStringList(ListBlockSize)
{
    AssignFrom(source);
}

CStringListPlus& CStringListPlus::operator=(const CStringList& source)
{
    AssignFrom(source);
    return *this;
}

CStringListPlus& CStringListPlus::operator=(const CStringListPlus& source)
{
    AssignFrom(source);
    return *this;
}

bool CStringListPlus::operator==(const CStringList& other) const
{
    if (GetCount() != other.GetCount())
        return false;
    // The counts are equal, so theirs runs out in the same step as mine.
    POSITION mine = GetHeadPosition();
    POSITION theirs = other.GetHeadPosition();
    while (mine != nullptr)
        if (!(GetNext(mine) == other.GetNext(theirs)))
            return false;
    return true;
}

CString& CStringListPlus::JoinForward(CString& out, const char* separator, const char* start) const
{
    out = start != nullptr ? start : "";
    bool first = true;
    // first turns false after each step. With entries "a" and "b", separator ", " and start "[",
    // the result is "[a, b".
    for (POSITION position = GetHeadPosition(); position != nullptr; first = false)
        Append(out, GetNext(position), separator, first);
    return out;
}

CString& CStringListPlus::JoinReverse(CString& out, const char* separator, const char* start) const
{
    out = start != nullptr ? start : "";
    bool first = true;
    for (POSITION position = GetTailPosition(); position != nullptr; first = false)
        Append(out, GetPrev(position), separator, first);
    return out;
}

void CStringListPlus::AssignFrom(const CStringList& source)
{
    // Without this guard, RemoveAll would empty the source before it is copied.
    if (&source == this)
        return;
    RemoveAll();
    for (POSITION position = source.GetHeadPosition(); position != nullptr;)
        AddTail(source.GetNext(position));
}
