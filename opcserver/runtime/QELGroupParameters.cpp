/*
 * Loads, saves and resets the group's synchronous transaction timeout; only Load bounds the value,
 * Save writes it as held.
 */
#include "opcserver/runtime/QELGroupParameters.h"

#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

#include <algorithm>

void CQELGroupParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->ReadDWORD(SyncTransactionTimeoutValueName, m_syncTransactionTimeout);
    // The bound applies to the kept value too, so a stored 0xFFFFFFFF, or one set above, becomes
    // 600000.
    m_syncTransactionTimeout = std::min(m_syncTransactionTimeout, MaxSyncTransactionTimeout);
}

void CQELGroupParameters::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->WriteDWORD(SyncTransactionTimeoutValueName, m_syncTransactionTimeout);
}

void CQELGroupParameters::Reset()
{
    m_syncTransactionTimeout = DefaultSyncTransactionTimeout;
}
