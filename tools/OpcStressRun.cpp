// The OPC server objects under load in process: client threads making random sequences
// of the server's and the groups' calls on their own and on shared servers and groups,
// releasing servers in the middle, with the component unloaded at a set moment.
//   OpcStressRun [--operations N] [--threads T] [--seed S] [--unload-at K | --no-unload]
//                [--no-restart] [--wide] [--only a,b,...] [--without a,b,...]
//                [--broken-leaf] [--keep-servers] [--numeric-only] [--join-timeout MS] [--trace]
// The narrow mix leaves out the calls listed below; --wide takes every call and the
// leaf whose channel is missing. --keep-servers: a client keeps its first servers (no
// server is released before the end unless ReleaseServer is in the mix); --numeric-only:
// the text item is never added. It prints its seed; it fails (exit code 1) when the
// maps are not empty at the end, 3 on a hang, 4 on a crash (with the faulting stack and
// each thread's last operations).
#include "tools/opcstress/StressRun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

namespace
{
// Left out of the narrow mix: calls whose faults are known and being fixed elsewhere.
// A group enumerator's Reset after its server went walks the freed server; a rename
// racing a removal, and a clone racing the server's final release, can leave a group
// behind in the maps.
const StressOperation NarrowExclusions[] = {StressOperation::GroupEnumerator, StressOperation::SetName,
                                            StressOperation::CloneGroup};

bool ParseList(const char* text, StressMix& mix, bool value)
{
    std::stringstream list(text);
    std::string name;
    while (std::getline(list, name, ','))
    {
        StressOperation operation;
        if (!FindStressOperation(name, operation))
        {
            std::fprintf(stderr, "unknown operation %s\n", name.c_str());
            return false;
        }
        mix.set(static_cast<size_t>(operation), value);
    }
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: OpcStressRun [--operations N] [--threads T] [--seed S] [--unload-at K | --no-unload] "
                         "[--no-restart] [--wide] [--only a,b] [--without a,b] [--broken-leaf] [--keep-servers] [--numeric-only] [--join-timeout MS] "
                         "[--trace]\noperations:");
    for (int i = 0; i < StressOperationCount; ++i)
        std::fprintf(stderr, " %s", StressOperationName(static_cast<StressOperation>(i)));
    std::fprintf(stderr, "\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    CStressOptions options;
    options.seed = static_cast<unsigned>(std::time(nullptr)) ^ GetCurrentProcessId();
    options.mix.set();
    for (StressOperation excluded : NarrowExclusions)
        if (excluded != StressOperation::Count)
            options.mix.reset(static_cast<size_t>(excluded));
    bool unloadGiven = false;
    bool noUnload = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--operations" && hasValue)
            options.operations = std::atol(argv[++i]);
        else if (argument == "--threads" && hasValue)
            options.threads = std::atoi(argv[++i]);
        else if (argument == "--seed" && hasValue)
            options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (argument == "--unload-at" && hasValue)
        {
            options.unloadAt = std::atol(argv[++i]);
            unloadGiven = true;
        }
        else if (argument == "--no-unload")
            noUnload = true;
        else if (argument == "--no-restart")
            options.restart = false;
        else if (argument == "--wide")
        {
            options.mix.set();
            options.brokenLeaf = true;
        }
        else if (argument == "--only" && hasValue)
        {
            options.mix.reset();
            if (!ParseList(argv[++i], options.mix, true))
                return Usage();
        }
        else if (argument == "--without" && hasValue)
        {
            if (!ParseList(argv[++i], options.mix, false))
                return Usage();
        }
        else if (argument == "--broken-leaf")
            options.brokenLeaf = true;
        else if (argument == "--join-timeout" && hasValue)
            options.joinTimeout = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
        else if (argument == "--numeric-only")
            options.numericOnly = true;
        else if (argument == "--keep-servers")
            options.keepServers = true;
        else if (argument == "--trace")
            options.trace = true;
        else
            return Usage();
    }
    if (options.operations <= 0 || options.threads <= 0)
        return Usage();
    if (noUnload)
        options.unloadAt = -1;
    else if (!unloadGiven)
    {
        // A moment drawn from the seed, in the middle half of the run.
        std::srand(options.seed);
        options.unloadAt = options.operations / 4 + std::rand() % (options.operations / 2 + 1);
    }
    return CStressRun(options).Run();
}
