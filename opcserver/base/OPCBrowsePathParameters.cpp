/*
 * Implements the browse position. Each setter returns early on an unchanged value; otherwise it
 * stores the new value first and then calls its hook with the old one, so a hook already sees the
 * new state. The path hook clears the cache flag, and GetBrowsePath rebuilds the text on demand in
 * mutable fields.
 */
#include "opcserver/base/OPCBrowsePathParameters.h"

#include "opcserver/base/OPCUtils.h"
#include "platform/InvalidArgException.h"

#include <utility>

// Copies the cached text and its flag as well, so a copy need not rebuild it, and runs no hooks.
COPCBrowsePathParameters::COPCBrowsePathParameters(const COPCBrowsePathParameters& other)
    : CObject(other), m_rooted(other.m_rooted), m_leafIncluded(other.m_leafIncluded), m_path(other.m_path),
      m_pathTextValid(other.m_pathTextValid), m_pathText(other.m_pathText)
{
}

// Goes through the setters so overridden hooks run; the other's cache is not copied, and the
// target keeps its own cache when the paths are equal.
COPCBrowsePathParameters& COPCBrowsePathParameters::operator=(const COPCBrowsePathParameters& other)
{
    SetRooted(other.m_rooted);
    SetLeafIncluded(other.m_leafIncluded);
    SetPath(other.m_path);
    return *this;
}

void COPCBrowsePathParameters::SetRooted(bool rooted)
{
    if (rooted == m_rooted)
        return;
    const bool previous = std::exchange(m_rooted, rooted);
    OnRootedChanged(previous);
}

void COPCBrowsePathParameters::SetLeafIncluded(bool leafIncluded)
{
    if (leafIncluded == m_leafIncluded)
        return;
    const bool previous = std::exchange(m_leafIncluded, leafIncluded);
    OnLeafIncludedChanged(previous);
}

void COPCBrowsePathParameters::SetPath(const CStringList& path)
{
    if (m_path == path)
        return;
    // The old path is copied before it is overwritten so that the hook can receive it.
    const CStringListPlus previous(m_path);
    m_path = path;
    OnPathChanged(previous);
}

CString COPCBrowsePathParameters::GetBrowsePath() const
{
    if (!m_pathTextValid)
    {
        // When BuildBrowsePath reports failure, EnsureArgument raises and the flag stays false, so
        // the next call tries again.
        EnsureArgument(BuildBrowsePath(m_path, m_pathText));
        m_pathTextValid = true;
    }
    return m_pathText;
}

void COPCBrowsePathParameters::OnPathChanged(const CStringListPlus& /*previous*/)
{
    m_pathTextValid = false;
}
