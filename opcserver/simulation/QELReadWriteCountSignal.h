// A signal that counts how often it is read, written or both, and reads as that count.
#pragma once

#include "opcserver/runtime/QELSignal.h"

class CQELReadWriteCountSignal : public CQELSignal
{
public:
    CQELReadWriteCountSignal(LPCSTR name, bool countReads, bool countWrites);

    // Counts the read when reads count, then gives the count as VT_I4, good, stamped
    // with the component clock.
    void Read(CVTQ& vtq, HRESULT& result) override;
    // Counts the write when writes count; the value is ignored.
    void Write(const VARIANT& value, HRESULT& result) override;

private:
    bool m_countReads;
    bool m_countWrites;
    DWORD m_count = 0;
};
