// The class library's growable array of TYPE; ARG_TYPE is the type the members take.
// Elements are contiguous (GetData). When the array must grow it reserves room for at
// least the grow-by count of further elements (SetSize sets it; by default an eighth
// of the size, at least 4), so a run of Add calls reallocates rarely.
// An element argument may refer into the array itself: it is copied before any growth.
// An index outside the array raises CInvalidArgException (SetAtGrow grows instead).
#pragma once

#include "platform/InvalidArgException.h"
#include "platform/LibraryAllocator.h"
#include "platform/Object.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public virtual CObject
{
public:
    using ElementType = TYPE;
    using ArgElementType = ARG_TYPE;

    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    INT_PTR GetSize() const noexcept { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const noexcept { return GetSize(); }
    BOOL IsEmpty() const noexcept { return m_data.empty(); }
    INT_PTR GetUpperBound() const noexcept { return GetSize() - 1; }

    // New elements are value-initialised; growBy -1 keeps the current setting.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1)
    {
        EnsureArgument(newSize >= 0);
        if (growBy >= 0)
            m_growBy = growBy;
        Reserve(newSize);
        m_data.resize(static_cast<std::size_t>(newSize));
    }

    void FreeExtra() { m_data.shrink_to_fit(); }
    void RemoveAll() noexcept { m_data.clear(); }

    const TYPE& GetAt(INT_PTR index) const { return m_data[Checked(index)]; }
    TYPE& ElementAt(INT_PTR index) { return m_data[Checked(index)]; }
    const TYPE& ElementAt(INT_PTR index) const { return m_data[Checked(index)]; }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    void SetAt(INT_PTR index, ARG_TYPE element) { m_data[Checked(index)] = element; }

    TYPE* GetData() noexcept { return m_data.data(); }
    const TYPE* GetData() const noexcept { return m_data.data(); }

    // Sets the element, first growing the array to index + 1 when needed.
    void SetAtGrow(INT_PTR index, ARG_TYPE element)
    {
        EnsureArgument(index >= 0);
        if (index < GetSize())
        {
            m_data[static_cast<std::size_t>(index)] = element;
            return;
        }
        TYPE copy(element);
        SetSize(index + 1);
        m_data[static_cast<std::size_t>(index)] = std::move(copy);
    }

    // Returns the new element's index.
    INT_PTR Add(ARG_TYPE element)
    {
        TYPE copy(element);
        Reserve(GetSize() + 1);
        m_data.push_back(std::move(copy));
        return GetUpperBound();
    }

    // Appends copies of the other's elements; returns the index of the first one.
    INT_PTR Append(const CArray& other)
    {
        const INT_PTR first = GetSize();
        if (&other == this)
        {
            std::vector<TYPE, CLibraryAllocator<TYPE>> copy(m_data);
            Reserve(first + static_cast<INT_PTR>(copy.size()));
            m_data.insert(m_data.end(), copy.begin(), copy.end());
        }
        else
        {
            Reserve(first + other.GetSize());
            m_data.insert(m_data.end(), other.m_data.begin(), other.m_data.end());
        }
        return first;
    }

    void Copy(const CArray& other)
    {
        if (&other != this)
            m_data.assign(other.m_data.begin(), other.m_data.end());
    }

    // count copies of element at index (which may be the size: appended; beyond it the
    // array first grows with value-initialised elements).
    void InsertAt(INT_PTR index, ARG_TYPE element, INT_PTR count = 1)
    {
        EnsureArgument(index >= 0 && count >= 0);
        TYPE copy(element);
        if (index > GetSize())
            SetSize(index);
        Reserve(GetSize() + count);
        m_data.insert(m_data.begin() + index, static_cast<std::size_t>(count), copy);
    }

    void InsertAt(INT_PTR startIndex, const CArray* other)
    {
        EnsureArgument(other != nullptr && startIndex >= 0);
        const std::vector<TYPE, CLibraryAllocator<TYPE>> copy(other->m_data);
        if (startIndex > GetSize())
            SetSize(startIndex);
        Reserve(GetSize() + static_cast<INT_PTR>(copy.size()));
        m_data.insert(m_data.begin() + startIndex, copy.begin(), copy.end());
    }

    void RemoveAt(INT_PTR index, INT_PTR count = 1)
    {
        EnsureArgument(index >= 0 && count >= 0 && index <= GetSize() - count);
        m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
    }

private:
    std::size_t Checked(INT_PTR index) const
    {
        EnsureArgument(index >= 0 && index < GetSize());
        return static_cast<std::size_t>(index);
    }

    void Reserve(INT_PTR needed)
    {
        if (static_cast<std::size_t>(needed) <= m_data.capacity())
            return;
        const INT_PTR size = GetSize();
        const INT_PTR growBy = m_growBy > 0 ? m_growBy : std::max<INT_PTR>(size / 8, 4);
        m_data.reserve(static_cast<std::size_t>(std::max(needed, size + growBy)));
    }

    std::vector<TYPE, CLibraryAllocator<TYPE>> m_data;
    INT_PTR m_growBy = 0;
};
