// A value and three texts describing an event for an application's own use; the
// server gives them no meaning.
#pragma once

#include "platform/Object.h"
#include "platform/String.h"

#include <windows.h>

class COPCEventDescriptor : public virtual CObject
{
public:
    static constexpr int TextCount = 3;

    COPCEventDescriptor() = default;
    COPCEventDescriptor(DWORD value, LPCSTR first, LPCSTR second, LPCSTR third)
        : m_value(value), m_texts{first, second, third}
    {
    }

    DWORD GetValue() const { return m_value; }
    // index 0 to 2; another raises CInvalidArgException.
    const CString& GetText(int index) const;

private:
    DWORD m_value = 0;
    CString m_texts[TextCount];
};
