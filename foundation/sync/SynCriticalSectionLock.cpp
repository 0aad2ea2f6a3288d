/*
 * Enters the section in the constructor and leaves it in the destructor, so the lock object's
 * lifetime bounds the critical region.
 */
#include "foundation/sync/SynCriticalSectionLock.h"

#include "foundation/sync/SynCriticalSection.h"
#include "platform/InvalidArgException.h"

CSynCriticalSectionLock::CSynCriticalSectionLock(CSynCriticalSection* section, bool optional)
    : m_section(section)
{
    // Checked before entering, so a refused NULL throws while nothing is held.
    EnsureArgument(section != nullptr || optional);
    if (m_section != nullptr)
        m_section->Enter();
}

CSynCriticalSectionLock::~CSynCriticalSectionLock()
{
    if (m_section != nullptr)
        m_section->Leave();
}
