// The one owner of a block from the COM task allocator (CoTaskMemAlloc), e.g. a
// string or array that a COM call handed out, or one that is filled before it is.
#pragma once

#include <objbase.h>

#include <cstddef>
#include <memory>
#include <utility>

template <class T>
class CComTaskMemPtr
{
public:
    CComTaskMemPtr() noexcept = default;
    explicit CComTaskMemPtr(T* p) noexcept : m_p(p) {}
    CComTaskMemPtr(const CComTaskMemPtr&) = delete;
    CComTaskMemPtr& operator=(const CComTaskMemPtr&) = delete;
    CComTaskMemPtr(CComTaskMemPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    CComTaskMemPtr& operator=(CComTaskMemPtr&& other) noexcept
    {
        if (this != std::addressof(other))
            Attach(std::exchange(other.m_p, nullptr));
        return *this;
    }
    ~CComTaskMemPtr() { Free(); }

    // false when memory runs out; the old block is freed either way.
    bool Allocate(std::size_t count) noexcept
    {
        Free();
        m_p = static_cast<T*>(CoTaskMemAlloc(count ? count * sizeof(T) : 1));
        return m_p != nullptr;
    }
    void Free() noexcept { CoTaskMemFree(std::exchange(m_p, nullptr)); }
    void Attach(T* p) noexcept { Free(); m_p = p; }
    T* Detach() noexcept { return std::exchange(m_p, nullptr); }

    T* Get() const noexcept { return m_p; }
    operator T*() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    // For out-parameters: frees what is held first.
    T** operator&() noexcept { Free(); return &m_p; }

private:
    T* m_p = nullptr;
};
