// A subcondition of a condition: name, definition, severity and description.
#pragma once

#include "platform/Object.h"
#include "platform/String.h"

#include <windows.h>

class COPCEventSubcondition : public virtual CObject
{
public:
    COPCEventSubcondition() = default;
    COPCEventSubcondition(const COPCEventSubcondition& other) = default;
    // Each text: a text, a string-resource id below 0x10000, or NULL.
    COPCEventSubcondition(LPCSTR name, LPCSTR definition, DWORD severity, LPCSTR description)
        : m_name(name), m_definition(definition), m_severity(severity), m_description(description)
    {
    }
    COPCEventSubcondition& operator=(const COPCEventSubcondition&) = delete;

    // The four fields; onto itself: nothing.
    void Assign(const COPCEventSubcondition& other);

    const CString& GetName() const { return m_name; }
    void SetName(LPCSTR name) { m_name = name; }
    const CString& GetDefinition() const { return m_definition; }
    void SetDefinition(LPCSTR definition) { m_definition = definition; }
    DWORD GetSeverity() const { return m_severity; }
    void SetSeverity(DWORD severity) { m_severity = severity; }
    const CString& GetDescription() const { return m_description; }
    void SetDescription(LPCSTR description) { m_description = description; }

private:
    CString m_name;
    CString m_definition;
    DWORD m_severity = 0;
    CString m_description;
};
