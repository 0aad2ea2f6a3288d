// A browse position as a value: the element names from the root, with a cached text
// form, and two options. Assignment runs a hook, with the previous value, for each
// field that changed; a changed path invalidates the cached text.
#pragma once

#include "foundation/text/StringListPlus.h"
#include "platform/Object.h"
#include "platform/String.h"

class COPCBrowsePathParameters : public virtual CObject
{
public:
    COPCBrowsePathParameters() = default;
    COPCBrowsePathParameters(const COPCBrowsePathParameters& other);
    ~COPCBrowsePathParameters() override = default;

    // Options first, then the path (compared entry by entry, case-sensitively).
    COPCBrowsePathParameters& operator=(const COPCBrowsePathParameters& other);

    // The options are kept for clients of this class; the server reads neither.
    // Rooted: the path starts at the root (default true).
    bool IsRooted() const { return m_rooted; }
    // Leaf included: the last element names a leaf rather than a branch (default false).
    bool IsLeafIncluded() const { return m_leafIncluded; }
    const CStringListPlus& GetPath() const { return m_path; }
    void SetRooted(bool rooted);
    void SetLeafIncluded(bool leafIncluded);
    void SetPath(const CStringList& path);

    // The path as text (BuildBrowsePath), built once per change of the path.
    CString GetBrowsePath() const;

protected:
    virtual void OnRootedChanged(bool /*previous*/) {}
    virtual void OnLeafIncludedChanged(bool /*previous*/) {}
    // Invalidates the cached text; an override must call it.
    virtual void OnPathChanged(const CStringListPlus& previous);

private:
    bool m_rooted = true;
    bool m_leafIncluded = false;
    CStringListPlus m_path;
    mutable bool m_pathTextValid = false;
    mutable CString m_pathText;
};
