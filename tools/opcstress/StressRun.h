// A whole stress run: the component started in process, N client threads drawing from
// the mix, the component unloaded (and started again) once a given number of operations
// is done, a bounded wait for the threads, then every client reference let go and the
// process-wide maps checked empty.
#pragma once

#include "tools/opcstress/StressOperation.h"

#include <string>

struct CStressOptions
{
    long operations = 20000;
    int threads = 4;
    unsigned seed = 0;
    // Operations done before the unload; negative: none.
    long unloadAt = -1;
    bool restart = true;
    bool brokenLeaf = false;
    bool trace = false;
    bool keepServers = false;
    bool numericOnly = false; // no text item is added
    DWORD joinTimeout = 60000; // ms the threads get once the budget is spent
    DWORD syncTimeout = 2000;  // SyncTransactionTimeout of the component
    StressMix mix;
};

class CStressRun
{
public:
    explicit CStressRun(const CStressOptions& options) : m_options(options) {}
    // 0 when the run ended well; a message on stderr otherwise.
    int Run();

private:
    CStressOptions m_options;
};
