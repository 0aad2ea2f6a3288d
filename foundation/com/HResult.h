// An HRESULT that passes the trap check when it is made and again whenever it is
// read back, so a trapped value shows each place it travels through.
#pragma once

#include "foundation/com/HResultTrap.h"

class CHResult
{
public:
    CHResult(HRESULT hr)
        : m_hr(CHECK_HRESULT(hr))
    {
        m_hr = CHECK_HRESULT(m_hr);
    }

    operator HRESULT() const
    {
        return CHECK_HRESULT(m_hr);
    }

private:
    HRESULT m_hr;
};
