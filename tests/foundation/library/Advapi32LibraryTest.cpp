/*
 * Checks that CAdvapi32Library resolves its six trace entry points from the system ADVAPI32
 * module. It also checks that when the same class is pointed at the probe module, it yields every
 * entry except the unregister one, which stays null.
 */
#include "foundation/library/Advapi32Library.h"

#include <gtest/gtest.h>

namespace
{
constexpr const char* ProbeName = "LibraryProbe.dll";

TEST(Advapi32LibraryTest, EntryPoints)
{
    CAdvapi32Library advapi;
    EXPECT_EQ(advapi.GetName(), "ADVAPI32");
    ASSERT_TRUE(advapi.Request());
    for (FARPROC entry : {advapi.m_getTraceEnableFlags, advapi.m_getTraceEnableLevel, advapi.m_getTraceLoggerHandle,
                          advapi.m_registerTraceGuidsA, advapi.m_traceEvent, advapi.m_unregisterTraceGuids})
        EXPECT_NE(entry, nullptr);
    advapi.Release();

    // A name set before Request decides which module is loaded, and a missing entry point leaves
    // its field null without making Request fail.
    CAdvapi32Library probe;
    probe.SetName(ProbeName);
    ASSERT_TRUE(probe.Request());
    for (FARPROC entry : {probe.m_getTraceEnableFlags, probe.m_getTraceEnableLevel, probe.m_getTraceLoggerHandle,
                          probe.m_registerTraceGuidsA, probe.m_traceEvent})
        EXPECT_NE(entry, nullptr);
    EXPECT_EQ(probe.m_unregisterTraceGuids, nullptr);
    probe.Release();
}
} // namespace
