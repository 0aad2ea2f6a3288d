// Small steps the group's and the server's COM methods share on their outputs and per-item results.
#pragma once

#include <windows.h>

// Clears an output pointer the caller handed in, when it is given.
template <class T>
void ClearOutput(T** output)
{
    if (output != nullptr)
        *output = nullptr;
}

// S_FALSE when any per-item result is a failure, else S_OK.
inline HRESULT ResultOfItems(DWORD count, const HRESULT* errors)
{
    for (DWORD i = 0; i < count; ++i)
        if (FAILED(errors[i]))
            return S_FALSE;
    return S_OK;
}
