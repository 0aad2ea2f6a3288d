/*
 * Reads and writes a writer's Enabled, MinLevel and MaxLevel settings through the given store,
 * which must not be NULL.
 */
#include "comhost/EventLogWriterConfig.h"

#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

namespace
{
constexpr char EnabledValueName[] = "Enabled";
constexpr char MinLevelValueName[] = "MinLevel";
constexpr char MaxLevelValueName[] = "MaxLevel";
}

void CEventLogWriterConfig::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->ReadBool(EnabledValueName, m_enabled);
    store->ReadInt(MaxLevelValueName, m_maxLevel);
    store->ReadInt(MinLevelValueName, m_minLevel);
}

void CEventLogWriterConfig::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->WriteDWORD(EnabledValueName, m_enabled ? 1 : 0);
    // A level is stored as its DWORD conversion, so -1 is written as 0xFFFFFFFF and INT_MAX as
    // 0x7FFFFFFF.
    store->WriteDWORD(MaxLevelValueName, static_cast<DWORD>(m_maxLevel));
    store->WriteDWORD(MinLevelValueName, static_cast<DWORD>(m_minLevel));
}
