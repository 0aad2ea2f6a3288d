/*
 * Reset fetches the start node's access-path list and puts the cursor at its head. Each fetch
 * returns one string and advances the cursor. A clone shares the list and copies the cursor, so it
 * continues from the same point.
 */
#include "opcserver/objects/QELEnumAccessPath.h"

#include "opcserver/runtime/QELNodeBase.h"
#include "platform/InvalidArgException.h"
#include "platform/StringList.h"

void CQELEnumAccessPath::ResetCursor()
{
    EnsureArgument(m_startNode != nullptr);
    m_list = m_startNode->GetAccessPaths();
    // A node without a list gives a NULL cursor, so the first fetch ends the enumeration.
    m_cursor = m_list != nullptr ? m_list->GetHeadPosition() : nullptr;
    CQELGuardedEnumString::ResetCursor();
}

bool CQELEnumAccessPath::FetchNext(CString& text)
{
    if (m_cursor == nullptr)
        return false;
    text = m_list->GetNext(m_cursor);
    return true;
}

HRESULT CQELEnumAccessPath::CreateClone(IEnumString** clone)
{
    return CreateCloneOf<CQELEnumAccessPath>(clone, [&](CQELEnumAccessPath& created) {
        created.m_addressSpace = m_addressSpace;
        created.m_startNode = m_startNode;
        created.m_list = m_list;
        created.m_cursor = m_cursor;
        CopyGuardStateTo(created);
    });
}
