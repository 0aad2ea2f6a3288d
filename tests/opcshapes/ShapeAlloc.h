// Task-allocated results for the shape server: what a COM out-parameter hands over.
#pragma once

#include <objbase.h>

#include <cwchar>
#include <new>
#include <string>

namespace OpcShapes
{
// A task-allocated copy of a text; throws std::bad_alloc when memory runs out.
inline LPWSTR TaskString(const std::wstring& text)
{
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        throw std::bad_alloc();
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A zeroed task-allocated array of count elements (one byte for count 0).
template <class T>
T* TaskArray(DWORD count)
{
    std::size_t bytes = count ? count * sizeof(T) : 1;
    auto* array = static_cast<T*>(CoTaskMemAlloc(bytes));
    if (!array)
        throw std::bad_alloc();
    ZeroMemory(array, bytes);
    return array;
}

// Owns a task-allocated array until it is handed out; frees it on an exception path.
template <class T>
class CTaskArray
{
public:
    explicit CTaskArray(DWORD count) : m_p(TaskArray<T>(count)) {}
    ~CTaskArray() { CoTaskMemFree(m_p); }
    CTaskArray(const CTaskArray&) = delete;
    CTaskArray& operator=(const CTaskArray&) = delete;
    T& operator[](DWORD i) { return m_p[i]; }
    T* Detach() noexcept
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p;
};
}
