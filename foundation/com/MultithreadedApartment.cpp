/*
 * Stores the CoInitializeEx result at construction. The destructor calls CoUninitialize only when
 * that result succeeded, which includes S_FALSE for a thread that has already joined.
 */
#include "foundation/com/MultithreadedApartment.h"

#include <objbase.h>

CMultithreadedApartment::CMultithreadedApartment()
    : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED))
{
}

CMultithreadedApartment::~CMultithreadedApartment()
{
    if (SUCCEEDED(m_result))
        CoUninitialize();
}

HRESULT CMultithreadedApartment::GetResult() const
{
    return m_result;
}
