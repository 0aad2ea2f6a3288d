// Second process for the concurrency-guard tests:
//   GuardProbe try <level> <name>      exit code = PerformGuarded's result
//   GuardProbe abandon <level> <name>  dies inside Perform, leaving the mutex abandoned
#include "foundation/threads/ConcurrencyGuard.h"

#include <cstdlib>
#include <cstring>

namespace
{
class CProbe : public CConcurrencyGuard
{
public:
    explicit CProbe(bool abandon) : m_abandon(abandon) {}
    void Perform() override
    {
        if (m_abandon)
            ExitProcess(AbandonedExitCode);
    }
    static constexpr UINT AbandonedExitCode = 77;

private:
    bool m_abandon;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    CProbe probe(std::strcmp(argv[1], "abandon") == 0);
    return probe.PerformGuarded(std::atoi(argv[2]), argv[3]);
}
