/*
 * Adds a rotating device delay before each base read or write.
 */
#include "tools/opcstress/StressLeaf.h"

void CStressLeaf::Delay()
{
    // With MaxDeviceDelay 3, calls sleep 1, 2, 3, 0, 1… ms.
    Sleep(++m_calls % (MaxDeviceDelay + 1));
}

void CStressLeaf::ReadDevice(CVTQ& vtq, HRESULT& result)
{
    Delay();
    CQELLeaf::ReadDevice(vtq, result);
}

void CStressLeaf::WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result)
{
    Delay();
    CQELLeaf::WriteDevice(vtq, writeFlags, result);
}
