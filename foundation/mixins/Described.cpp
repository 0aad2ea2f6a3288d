/*
 * Keeps a description text, runs a hook only when the text changes, and saves it to a property
 * map. Loading from a map is refused.
 */
#include "foundation/mixins/Described.h"

#include "platform/InvalidArgException.h"

namespace
{
// Access to the shared property-map helper without making CDescribed persistable.
class CTextPutter : public CPropertyMapPersistable
{
public:
    using CPropertyMapPersistable::PutText;
};
} // namespace

CDescribed::CDescribed(LPCSTR description) : m_description(description)
{
}

void CDescribed::SetDescription(LPCSTR description)
{
    CString text(description);
    // An equal text returns early, so OnDescriptionChanged sees only real changes.
    if (text == m_description)
        return;
    m_description = text;
    OnDescriptionChanged();
}

void CDescribed::LoadFromPropertyMap(CPropertyMap* map)
{
    EnsureArgument(map != nullptr);
    // Reached only with a valid map, and it always raises.
    ThrowInvalidArgException();
}

void CDescribed::SaveToPropertyMap(CPropertyMap* map)
{
    EnsureArgument(map != nullptr);
    CTextPutter::PutText(*map, "Description", m_description);
}
