// Nodes for the address-space tests: a leaf and a branch that write their attach,
// detach and delete events to a shared log, and a guard that chooses the collection
// kind for one test.
#pragma once

#include "opcserver/runtime/NodeCollectionType.h"
#include "opcserver/runtime/QELBranch.h"
#include "opcserver/runtime/QELLeafBase.h"

#include <string>
#include <vector>

// The nodes only store the component link, never call it: any distinct address will do.
inline CQELComponentBase* FakeComponent()
{
    alignas(16) static char component;
    return reinterpret_cast<CQELComponentBase*>(&component);
}

using CNodeEventLog = std::vector<std::string>;

class CTestLeaf : public CQELLeafBase
{
public:
    CTestLeaf(LPCSTR name, CNodeEventLog* log = nullptr) : CQELLeafBase(name), m_log(log) {}
    ~CTestLeaf() override { Record("delete:"); }

    void OnAttached() override
    {
        CQELLeafBase::OnAttached();
        // The address space must already be there when a leaf learns its component.
        m_itemIDAtAttach = GetItemID(LOCALE_SYSTEM_DEFAULT);
        Record("attach:");
    }
    void OnDetached() override
    {
        CQELLeafBase::OnDetached();
        Record("detach:");
    }

    std::string m_itemIDAtAttach;

private:
    void Record(const char* what)
    {
        if (m_log != nullptr)
            m_log->push_back(what + std::string(GetName()));
    }

    CNodeEventLog* m_log;
};

class CTestBranch : public CQELBranch
{
public:
    CTestBranch(LPCSTR name, CNodeEventLog* log = nullptr) : CQELBranchBase(name), CQELBranch(name), m_log(log) {}
    ~CTestBranch() override { Record("delete:"); }

    void OnAttached() override
    {
        CQELBranch::OnAttached();
        Record("attach:");
    }
    void OnDetached() override
    {
        CQELBranch::OnDetached();
        Record("detach:");
    }

private:
    void Record(const char* what)
    {
        if (m_log != nullptr)
            m_log->push_back(what + std::string(GetName()));
    }

    CNodeEventLog* m_log;
};

// Chooses the collection kind for the collections made while it lives.
class CNodeCollectionTypeGuard
{
public:
    explicit CNodeCollectionTypeGuard(int type) : m_previous(GetNodeCollectionType()) { SetNodeCollectionType(type); }
    ~CNodeCollectionTypeGuard() { SetNodeCollectionType(m_previous); }
    CNodeCollectionTypeGuard(const CNodeCollectionTypeGuard&) = delete;
    CNodeCollectionTypeGuard& operator=(const CNodeCollectionTypeGuard&) = delete;

private:
    int m_previous;
};

inline constexpr int AllNodeCollectionTypes[] = {NodeCollectionHashMap, NodeCollectionList, NodeCollectionSortedArray,
                                                 NodeCollectionMapAndSortedArray};
