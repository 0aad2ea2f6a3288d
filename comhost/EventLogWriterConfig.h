// The filter settings every event-log writer shares: whether it writes at all and the
// range of level definitions that may let an event through.
// Settings: "Enabled" (boolean, written as DWORD), "MinLevel", "MaxLevel" (int).
#pragma once

#include "foundation/mixins/Registrable.h"

#include <climits>

class CEventLogWriterConfig : public virtual CRegistrable
{
public:
    static constexpr bool DefaultEnabled = true;
    static constexpr int DefaultMinLevel = 0;
    static constexpr int DefaultMaxLevel = INT_MAX;

    // A missing value keeps the current one. Read order: Enabled, MaxLevel, MinLevel.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    int GetMinLevel() const { return m_minLevel; }
    void SetMinLevel(int level) { m_minLevel = level; }
    int GetMaxLevel() const { return m_maxLevel; }
    void SetMaxLevel(int level) { m_maxLevel = level; }

private:
    bool m_enabled = DefaultEnabled;
    int m_minLevel = DefaultMinLevel;
    int m_maxLevel = DefaultMaxLevel;
};
