#include "foundation/threads/ConcurrencyGuard.h"

#include "foundation/sync/SynMutex.h"
#include "platform/InvalidArgException.h"

#include <exception>
#include <string>

namespace
{
std::string MutexName(int level, LPCSTR name)
{
    switch (level)
    {
    case CConcurrencyGuard::DefaultNamespaceGuard:
        return name;
    case CConcurrencyGuard::SessionGuard:
        return std::string("Local\\") + name;
    case CConcurrencyGuard::MachineGuard:
        return std::string("Global\\") + name;
    default:
        return std::string(); // unnamed: never shared, never refuses
    }
}

// Holds the acquired mutex for the scope and gives it up on every way out, so that an
// exception from Perform does not leave the mutex owned.
class CHeldMutex
{
public:
    explicit CHeldMutex(CSynMutex& mutex) : m_mutex(mutex) {}
    ~CHeldMutex() noexcept(false)
    {
        const bool released = m_mutex.Release() != FALSE;
        const bool closed = m_mutex.Close() != FALSE;
        // An exception already on its way has priority over our own.
        if (std::uncaught_exceptions() == m_uncaught)
            EnsureArgument(released && closed);
    }
    CHeldMutex(const CHeldMutex&) = delete;
    CHeldMutex& operator=(const CHeldMutex&) = delete;

private:
    CSynMutex& m_mutex;
    int m_uncaught = std::uncaught_exceptions();
};
} // namespace

int CConcurrencyGuard::PerformGuarded(int level, LPCSTR name)
{
    if (level == NoGuard)
    {
        Perform();
        return 0;
    }
    EnsureArgument(name != nullptr && *name != '\0');
    const std::string fullName = MutexName(level, name);

    CSynMutex mutex;
    if (!mutex.Create(FALSE, fullName.empty() ? nullptr : fullName.c_str()))
        return static_cast<int>(GetLastError());

    // WAIT_ABANDONED: the previous owner died holding the mutex; ownership has passed
    // to us, so the work may run (and must release it again).
    const DWORD waited = mutex.Wait(0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
    {
        EnsureArgument(mutex.Close() != FALSE);
        return HeldElsewhere;
    }

    CHeldMutex held(mutex);
    Perform();
    return 0;
}
