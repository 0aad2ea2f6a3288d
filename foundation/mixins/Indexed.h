// An index given at construction.
#pragma once

#include "platform/Object.h"

// Unlike an identifier, the index can change after construction through SetIndex; it defaults to
// 0.
class CIndexed : public virtual CObject
{
public:
    explicit CIndexed(int index = 0) : m_index(index) {}
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }

private:
    int m_index;
};
