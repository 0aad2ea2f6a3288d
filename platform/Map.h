// The class library's hash map from KEY to VALUE; ARG_KEY and ARG_VALUE are the
// types the members take (e.g. CMap<CString, LPCSTR, CString, LPCSTR>).
// Keys hash through HashKey<ARG_KEY> and compare with ==. The table has a fixed
// number of buckets (17 unless InitHashTable sets another); each bucket chains its
// entries, the one stored last first. A walk goes bucket by bucket along the chains.
// Each step of a walk (GetNextAssoc, PGetNextAssoc) finds the following entry before
// it returns, so the entry just returned may be removed; removing any other entry
// during a walk may end the walk's position.
#pragma once

#include "platform/HashKey.h"
#include "platform/InvalidArgException.h"
#include "platform/LibraryAllocator.h"
#include "platform/Object.h"
#include "platform/Position.h"

#include <windows.h>

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public virtual CObject
{
public:
    using KeyType = KEY;
    using ArgKeyType = ARG_KEY;
    using ValueType = VALUE;
    using ArgValueType = ARG_VALUE;
    static constexpr UINT DefaultHashTableSize = 17;

    class CPair
    {
    public:
        const KEY key;
        VALUE value;

    protected:
        explicit CPair(ARG_KEY keyValue) : key(keyValue), value() {}
    };

    // The block size is the allocation granularity of the entries; entries are
    // allocated one by one here, so it only has to be positive.
    explicit CMap(INT_PTR blockSize = 10) { EnsureArgument(blockSize > 0); }
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    ~CMap() override { RemoveAll(); }

    INT_PTR GetCount() const noexcept { return m_count; }
    INT_PTR GetSize() const noexcept { return m_count; }
    BOOL IsEmpty() const noexcept { return m_count == 0; }
    UINT GetHashTableSize() const noexcept { return m_hashTableSize; }

    // Sets the number of buckets (entries already stored move to their new bucket);
    // with allocateNow the table exists at once, else with the first entry.
    void InitHashTable(UINT hashSize, BOOL allocateNow = TRUE)
    {
        EnsureArgument(hashSize > 0);
        CAssoc** oldTable = m_table;
        const UINT oldSize = m_hashTableSize;
        m_table = nullptr;
        m_hashTableSize = hashSize;
        if (allocateNow || m_count > 0)
        {
            try
            {
                AllocateTable();
            }
            catch (...)
            {
                m_table = oldTable;
                m_hashTableSize = oldSize;
                throw;
            }
        }
        if (oldTable == nullptr)
            return;
        for (UINT bucket = 0; bucket < oldSize; ++bucket)
            for (CAssoc* assoc = oldTable[bucket]; assoc != nullptr;)
            {
                CAssoc* next = assoc->m_next;
                CAssoc*& head = m_table[assoc->m_hash % m_hashTableSize];
                assoc->m_next = head;
                head = assoc;
                assoc = next;
            }
        delete[] oldTable;
    }

    BOOL Lookup(ARG_KEY key, VALUE& value) const
    {
        const CAssoc* assoc = Find(key, HashKey<ARG_KEY>(key));
        if (assoc == nullptr)
            return FALSE;
        value = assoc->value;
        return TRUE;
    }

    const CPair* PLookup(ARG_KEY key) const { return Find(key, HashKey<ARG_KEY>(key)); }
    CPair* PLookup(ARG_KEY key) { return Find(key, HashKey<ARG_KEY>(key)); }

    // The value of the key, added (value-initialised) when missing.
    VALUE& operator[](ARG_KEY key)
    {
        const UINT hash = HashKey<ARG_KEY>(key);
        if (CAssoc* assoc = Find(key, hash))
            return assoc->value;
        if (m_table == nullptr)
            AllocateTable();
        CAssoc* assoc = CLibraryAllocator<CAssoc>::New(key, hash);
        CAssoc*& head = m_table[hash % m_hashTableSize];
        assoc->m_next = head;
        head = assoc;
        ++m_count;
        return assoc->value;
    }

    void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }

    BOOL RemoveKey(ARG_KEY key)
    {
        if (m_table == nullptr)
            return FALSE;
        const UINT hash = HashKey<ARG_KEY>(key);
        for (CAssoc** link = &m_table[hash % m_hashTableSize]; *link != nullptr; link = &(*link)->m_next)
        {
            CAssoc* assoc = *link;
            if (assoc->m_hash == hash && assoc->key == key)
            {
                *link = assoc->m_next;
                --m_count;
                delete assoc;
                return TRUE;
            }
        }
        return FALSE;
    }

    // Removes every entry and frees the table; its size stays.
    void RemoveAll() noexcept
    {
        if (m_table != nullptr)
        {
            for (UINT bucket = 0; bucket < m_hashTableSize; ++bucket)
                for (CAssoc* assoc = m_table[bucket]; assoc != nullptr;)
                {
                    CAssoc* next = assoc->m_next;
                    delete assoc;
                    assoc = next;
                }
            delete[] m_table;
            m_table = nullptr;
        }
        m_count = 0;
    }

    // The first entry's position, NULL when the map is empty.
    POSITION GetStartPosition() const noexcept { return ToPosition(First()); }

    // Returns the entry at position and moves position to the next one (NULL at the end).
    void GetNextAssoc(POSITION& position, KEY& key, VALUE& value) const
    {
        const CAssoc* assoc = FromPosition(position);
        EnsureArgument(assoc != nullptr);
        position = ToPosition(Next(assoc));
        key = assoc->key;
        value = assoc->value;
    }

    const CPair* PGetFirstAssoc() const noexcept { return First(); }
    CPair* PGetFirstAssoc() noexcept { return First(); }
    const CPair* PGetNextAssoc(const CPair* pair) const
    {
        EnsureArgument(pair != nullptr);
        return Next(static_cast<const CAssoc*>(pair));
    }
    CPair* PGetNextAssoc(const CPair* pair)
    {
        EnsureArgument(pair != nullptr);
        return Next(static_cast<const CAssoc*>(pair));
    }

private:
    class CAssoc : public CPair
    {
    public:
        CAssoc(ARG_KEY keyValue, UINT hash) : CPair(keyValue), m_hash(hash) {}

        CAssoc* m_next = nullptr;
        const UINT m_hash;
    };

    void AllocateTable()
    {
        m_table = new (std::nothrow) CAssoc*[m_hashTableSize]();
        if (m_table == nullptr)
            ThrowMemoryException();
    }

    CAssoc* Find(ARG_KEY key, UINT hash) const
    {
        if (m_table == nullptr)
            return nullptr;
        for (CAssoc* assoc = m_table[hash % m_hashTableSize]; assoc != nullptr; assoc = assoc->m_next)
            if (assoc->m_hash == hash && assoc->key == key)
                return assoc;
        return nullptr;
    }

    CAssoc* FirstFromBucket(UINT bucket) const noexcept
    {
        if (m_table != nullptr)
            for (; bucket < m_hashTableSize; ++bucket)
                if (m_table[bucket] != nullptr)
                    return m_table[bucket];
        return nullptr;
    }

    CAssoc* First() const noexcept { return FirstFromBucket(0); }

    CAssoc* Next(const CAssoc* assoc) const noexcept
    {
        return assoc->m_next != nullptr ? assoc->m_next : FirstFromBucket(assoc->m_hash % m_hashTableSize + 1);
    }

    static POSITION ToPosition(const CAssoc* assoc) noexcept
    {
        return reinterpret_cast<POSITION>(const_cast<CAssoc*>(assoc));
    }
    static const CAssoc* FromPosition(POSITION position) noexcept
    {
        return reinterpret_cast<const CAssoc*>(position);
    }

    CAssoc** m_table = nullptr;
    UINT m_hashTableSize = DefaultHashTableSize;
    INT_PTR m_count = 0;
};
