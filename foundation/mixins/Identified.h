// An identifier fixed at construction (e.g. of an event attribute or category).
#pragma once

#include "platform/Object.h"

template <class ID>
class CIdentified : public virtual CObject
{
public:
    explicit CIdentified(ID id = ID()) : m_id(id) {}

    ID GetID() const { return m_id; }

private:
    ID m_id;
};
