// The class library's doubly linked list of TYPE; ARG_TYPE is the type the members
// take. A POSITION names one node and stays valid until that node is removed, so a
// walk may remove the node it has just passed:
//     for (POSITION pos = list.GetHeadPosition(); pos != NULL;) {
//         POSITION current = pos;
//         if (Unwanted(list.GetNext(pos))) list.RemoveAt(current);
//     }
// Head, tail and position accesses on an empty list or with a NULL position raise
// CInvalidArgException.
#pragma once

#include "platform/InvalidArgException.h"
#include "platform/LibraryAllocator.h"
#include "platform/Object.h"
#include "platform/Position.h"

#include <windows.h>

#include <utility>

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public virtual CObject
{
public:
    using ElementType = TYPE;
    using ArgElementType = ARG_TYPE;

    // The block size is the allocation granularity of the nodes; nodes are allocated
    // one by one here, so it only has to be positive.
    explicit CList(INT_PTR blockSize = 10) { EnsureArgument(blockSize > 0); }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const noexcept { return m_count; }
    INT_PTR GetSize() const noexcept { return m_count; }
    BOOL IsEmpty() const noexcept { return m_count == 0; }

    TYPE& GetHead() { return Checked(m_head)->m_data; }
    const TYPE& GetHead() const { return Checked(m_head)->m_data; }
    TYPE& GetTail() { return Checked(m_tail)->m_data; }
    const TYPE& GetTail() const { return Checked(m_tail)->m_data; }

    TYPE RemoveHead()
    {
        CNode* node = Checked(m_head);
        TYPE data(std::move(node->m_data));
        Unlink(node);
        return data;
    }

    TYPE RemoveTail()
    {
        CNode* node = Checked(m_tail);
        TYPE data(std::move(node->m_data));
        Unlink(node);
        return data;
    }

    POSITION AddHead(ARG_TYPE element) { return ToPosition(LinkBefore(m_head, element)); }
    POSITION AddTail(ARG_TYPE element) { return ToPosition(LinkAfter(m_tail, element)); }

    // Copies of the other list's elements, in its order, before the head or after the tail.
    void AddHead(const CList* other)
    {
        EnsureArgument(other != nullptr);
        CNode* before = m_head;
        for (CNode* node = other->m_head; node != nullptr; node = node->m_next)
            LinkBefore(before, node->m_data);
    }

    void AddTail(const CList* other)
    {
        EnsureArgument(other != nullptr);
        // Counted: the other list may be this one.
        CNode* node = other->m_head;
        for (INT_PTR count = other->m_count; count > 0; --count, node = node->m_next)
            LinkAfter(m_tail, node->m_data);
    }

    void RemoveAll() noexcept
    {
        while (m_head != nullptr)
        {
            CNode* next = m_head->m_next;
            delete m_head;
            m_head = next;
        }
        m_tail = nullptr;
        m_count = 0;
    }

    POSITION GetHeadPosition() const noexcept { return ToPosition(m_head); }
    POSITION GetTailPosition() const noexcept { return ToPosition(m_tail); }

    // The element at position; position moves to the next (previous) node, NULL at the end.
    TYPE& GetNext(POSITION& position)
    {
        CNode* node = Checked(position);
        position = ToPosition(node->m_next);
        return node->m_data;
    }
    const TYPE& GetNext(POSITION& position) const
    {
        const CNode* node = Checked(position);
        position = ToPosition(node->m_next);
        return node->m_data;
    }
    TYPE& GetPrev(POSITION& position)
    {
        CNode* node = Checked(position);
        position = ToPosition(node->m_prev);
        return node->m_data;
    }
    const TYPE& GetPrev(POSITION& position) const
    {
        const CNode* node = Checked(position);
        position = ToPosition(node->m_prev);
        return node->m_data;
    }

    TYPE& GetAt(POSITION position) { return Checked(position)->m_data; }
    const TYPE& GetAt(POSITION position) const { return Checked(position)->m_data; }
    void SetAt(POSITION position, ARG_TYPE element) { Checked(position)->m_data = element; }
    void RemoveAt(POSITION position) { Unlink(Checked(position)); }

    // A NULL position inserts at the head (before) or the tail (after).
    POSITION InsertBefore(POSITION position, ARG_TYPE element)
    {
        return ToPosition(LinkBefore(position != nullptr ? FromPosition(position) : m_head, element));
    }
    POSITION InsertAfter(POSITION position, ARG_TYPE element)
    {
        return ToPosition(LinkAfter(position != nullptr ? FromPosition(position) : m_tail, element));
    }

    // The first node equal to value, after startAfter when given; NULL when none.
    POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const
    {
        const CNode* node = startAfter != nullptr ? Checked(startAfter)->m_next : m_head;
        for (; node != nullptr; node = node->m_next)
            if (node->m_data == value)
                return ToPosition(node);
        return nullptr;
    }

    // The node at a 0-based index; NULL when the index is outside the list.
    POSITION FindIndex(INT_PTR index) const noexcept
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        const CNode* node = m_head;
        for (; index > 0; --index)
            node = node->m_next;
        return ToPosition(node);
    }

private:
    struct CNode
    {
        explicit CNode(ARG_TYPE data) : m_data(data) {}

        CNode* m_next = nullptr;
        CNode* m_prev = nullptr;
        TYPE m_data;
    };

    static POSITION ToPosition(const CNode* node) noexcept
    {
        return reinterpret_cast<POSITION>(const_cast<CNode*>(node));
    }
    static CNode* FromPosition(POSITION position) noexcept { return reinterpret_cast<CNode*>(position); }

    static CNode* Checked(CNode* node)
    {
        EnsureArgument(node != nullptr);
        return node;
    }
    static CNode* Checked(POSITION position) { return Checked(FromPosition(position)); }

    // Links a new node before next (NULL: at the tail).
    CNode* LinkBefore(CNode* next, ARG_TYPE element)
    {
        CNode* node = CLibraryAllocator<CNode>::New(element);
        CNode* prev = next != nullptr ? next->m_prev : m_tail;
        node->m_prev = prev;
        node->m_next = next;
        (prev != nullptr ? prev->m_next : m_head) = node;
        (next != nullptr ? next->m_prev : m_tail) = node;
        ++m_count;
        return node;
    }

    // Links a new node after prev (NULL: at the head).
    CNode* LinkAfter(CNode* prev, ARG_TYPE element)
    {
        return LinkBefore(prev != nullptr ? prev->m_next : m_head, element);
    }

    void Unlink(CNode* node) noexcept
    {
        (node->m_prev != nullptr ? node->m_prev->m_next : m_head) = node->m_next;
        (node->m_next != nullptr ? node->m_next->m_prev : m_tail) = node->m_prev;
        --m_count;
        delete node;
    }

    CNode* m_head = nullptr;
    CNode* m_tail = nullptr;
    INT_PTR m_count = 0;
};
