// Joins the calling thread to the multithreaded COM apartment for the guard's life;
// leaves it only when the join succeeded, so the COM calls stay balanced.
#pragma once

#include <windows.h>

class CMultithreadedApartment
{
public:
    CMultithreadedApartment();
    ~CMultithreadedApartment();

    CMultithreadedApartment(const CMultithreadedApartment&) = delete;
    CMultithreadedApartment& operator=(const CMultithreadedApartment&) = delete;

    HRESULT GetResult() const;

private:
    HRESULT m_result;
};
