// The process's module as the OPC server core sees it: the host's module extended by
// a list of runtime components, whose lifecycle it ties to its own. It attaches them
// when the host initialises, starts them (and then binds their address spaces) in the
// pre-loop step, unbinds and stops them in the post-loop step, detaches them when the
// host terminates and deletes them with itself. With the module settings it loads
// "NodeCollectionType", the child collection every branch creates.
//
// One per process: constructing a second one raises CInvalidArgException and leaves
// the first in place.
#pragma once

#include "comhost/Module.h"
#include "platform/PtrList.h"

class CQELComponentBase;

inline constexpr char NodeCollectionTypeValueName[] = "NodeCollectionType";

// Claims the process's one runtime-module slot before anything of the module is built,
// so that a refused second module touches nothing of the first.
class CQELModuleSlot
{
protected:
    explicit CQELModuleSlot(void* module);
    ~CQELModuleSlot();
    CQELModuleSlot(const CQELModuleSlot&) = delete;
    CQELModuleSlot& operator=(const CQELModuleSlot&) = delete;

    static void* GetOccupant();
    // Frees the slot now; the destructor then finds it free.
    void Vacate();

private:
    void* m_module;
};

class CQELModule : private CQELModuleSlot, public CModule
{
public:
    CQELModule();
    // Clears the process's module first, then deletes every component in list order.
    ~CQELModule() override;

    // The process's runtime module; NULL without one.
    static CQELModule* GetInstance();

    // The module owns the component from now on.
    void AddComponent(CQELComponentBase* component);
    // Removes and deletes it; it must be in the list.
    void RemoveComponent(CQELComponentBase* component);
    // The single component; a list without exactly one raises CInvalidArgException.
    CQELComponentBase* GetComponent();
    INT_PTR GetComponentCount() const { return m_components.GetCount(); }

    void OnInit() override;
    void OnStart() override;
    void OnStop() override;
    void OnTerm() override;

    // The module settings, then NodeCollectionType.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

private:
    template <class Step>
    void ForEachComponent(Step step);

    CPtrList m_components;
};
