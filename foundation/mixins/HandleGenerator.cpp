/*
 * Hands out handles from one counter shared by the whole process.
 */
#include "foundation/mixins/HandleGenerator.h"

DWORD CHandleGenerator::Generate()
{
    // The counter is incremented atomically, so concurrent callers get distinct values. From 0 the
    // first handle is HandleBase + 1, that is 0x00C00C01. At 0x0FFFFFFF the next value masks to 0
    // and gives HandleBase itself.
    const DWORD counter = m_counter.fetch_add(1) + 1;
    return HandleBase + (counter & HandleCounterMask);
}

CHandleGenerator& CHandleGenerator::GetProcessGenerator()
{
    static CHandleGenerator generator;
    return generator;
}

DWORD GenerateHandle()
{
    return CHandleGenerator::GetProcessGenerator().Generate();
}
