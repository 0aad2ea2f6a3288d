// The one server-side setting of a group: how long a synchronous device read or write
// waits for its transaction. The component holds the default loaded from its settings
// key, copies it into every server that registers, and each server into its groups.
#pragma once

#include "foundation/mixins/Registrable.h"
#include "foundation/mixins/Resetable.h"

#include <windows.h>

inline constexpr char SyncTransactionTimeoutValueName[] = "SyncTransactionTimeout";
inline constexpr DWORD DefaultSyncTransactionTimeout = 30000;
// The longest wait a loaded value may ask for (10 minutes): a synchronous call holds
// its group's lock while it waits, and the unload bounds its own wait by this value,
// so a huge or infinite value would hold both for ever.
inline constexpr DWORD MaxSyncTransactionTimeout = 600000;

class CQELGroupParameters : public virtual CResetable, public virtual CRegistrable
{
public:
    CQELGroupParameters() = default;
    CQELGroupParameters(const CQELGroupParameters& other) = default;
    CQELGroupParameters& operator=(const CQELGroupParameters& other) = default;
    ~CQELGroupParameters() override = default;

    bool operator==(const CQELGroupParameters& other) const
    {
        return m_syncTransactionTimeout == other.m_syncTransactionTimeout;
    }
    bool operator!=(const CQELGroupParameters& other) const { return !(*this == other); }

    DWORD GetSyncTransactionTimeout() const { return m_syncTransactionTimeout; }
    void SetSyncTransactionTimeout(DWORD milliseconds) { m_syncTransactionTimeout = milliseconds; }

    // A missing value, or one of another type, keeps the current one; a value above
    // MaxSyncTransactionTimeout is taken as that maximum.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;
    void Reset() override;

private:
    DWORD m_syncTransactionTimeout = DefaultSyncTransactionTimeout;
};
