// A string list that can be copied, compared and joined into one text; the settings
// store keeps its key path in one, newest component at the head.
#pragma once

#include "platform/String.h"
#include "platform/StringList.h"

class CStringListPlus : public CStringList
{
public:
    CStringListPlus();
    CStringListPlus(const CStringList& source);
    CStringListPlus(const CStringListPlus& source);

    CStringListPlus& operator=(const CStringList& source);
    CStringListPlus& operator=(const CStringListPlus& source);

    // Same count and equal entries at the same places (case-sensitive).
    bool operator==(const CStringList& other) const;

    // out := start (or empty), then the entries from the head (forward) or the tail
    // (reverse), separated by separator when one is given; returns out.
    CString& JoinForward(CString& out, const char* separator, const char* start) const;
    CString& JoinReverse(CString& out, const char* separator, const char* start) const;

private:
    void AssignFrom(const CStringList& source);
};
