/*
 * Returns one of the three texts after checking that the index lies in range.
 */
#include "opcserver/base/events/OPCEventDescriptor.h"

#include "platform/InvalidArgException.h"

const CString& COPCEventDescriptor::GetText(int index) const
{
    EnsureArgument(index >= 0 && index < TextCount);
    return m_texts[index];
}
