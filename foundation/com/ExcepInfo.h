// Owner of an EXCEPINFO record: all zero after construction; Clear (also run by the
// destructor) frees its three BSTRs and zeroes the record again.
#pragma once

#include <oleauto.h>

#include <cstring>

class CExcepInfo : public EXCEPINFO
{
public:
    CExcepInfo() { std::memset(static_cast<EXCEPINFO*>(this), 0, sizeof(EXCEPINFO)); }
    ~CExcepInfo() { Clear(); }
    CExcepInfo(const CExcepInfo&) = delete;
    CExcepInfo& operator=(const CExcepInfo&) = delete;

    void Clear()
    {
        SysFreeString(bstrSource);
        SysFreeString(bstrDescription);
        SysFreeString(bstrHelpFile);
        std::memset(static_cast<EXCEPINFO*>(this), 0, sizeof(EXCEPINFO));
    }
};
