// Scoped lock of a CSynCriticalSection: the section is left on every path out of the
// scope, exceptions included.
#pragma once

class CSynCriticalSection;

class CSynCriticalSectionLock
{
public:
    // With optional true a NULL section is accepted and nothing is locked; otherwise a
    // NULL section raises CInvalidArgException.
    explicit CSynCriticalSectionLock(CSynCriticalSection* section, bool optional = false);
    ~CSynCriticalSectionLock();

    CSynCriticalSectionLock(const CSynCriticalSectionLock&) = delete;
    CSynCriticalSectionLock& operator=(const CSynCriticalSectionLock&) = delete;

private:
    CSynCriticalSection* m_section;
};
