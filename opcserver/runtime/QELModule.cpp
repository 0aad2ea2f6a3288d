/*
 * Ties a list of runtime components to the host module's lifecycle and registers the module as the
 * process's single runtime module. A process-wide atomic slot is claimed in the slot base's
 * constructor, before CModule is built, and is cleared by compare-and-swap so that only its own
 * occupant can clear it. The lifecycle hooks call the host first on the way up and last on the way
 * down, and visit components in list order. The module owns every component added and deletes each
 * one on removal or in its destructor.
 */
#include "opcserver/runtime/QELModule.h"

#include "foundation/settings/AbstractRegistry.h"
#include "opcserver/runtime/NodeCollectionType.h"
#include "opcserver/runtime/QELComponentBase.h"
#include "platform/InvalidArgException.h"

#include <atomic>

namespace
{
std::atomic<void*> runtimeModule{nullptr};
}

CQELModuleSlot::CQELModuleSlot(void* module) : m_module(module)
{
    void* expected = nullptr;
    // The compare-exchange succeeds only while the slot is NULL; a second module fails here and
    // leaves the first one's pointer untouched.
    EnsureArgument(module != nullptr && runtimeModule.compare_exchange_strong(expected, module));
}

CQELModuleSlot::~CQELModuleSlot()
{
    Vacate();
}

void CQELModuleSlot::Vacate()
{
    void* self = m_module;
    // Clears the slot only if it still holds this module's address, so a second call, from the
    // destructor after Vacate, does nothing.
    runtimeModule.compare_exchange_strong(self, nullptr);
}

void* CQELModuleSlot::GetOccupant()
{
    return runtimeModule.load();
}

CQELModule::CQELModule() : CQELModuleSlot(this) {}

CQELModule::~CQELModule()
{
    // Nothing finds a module that is going away, not even its components' destructors.
    Vacate();
    POSITION position = m_components.GetHeadPosition();
    while (position != nullptr)
        delete static_cast<CQELComponentBase*>(m_components.GetNext(position));
    m_components.RemoveAll();
}

CQELModule* CQELModule::GetInstance()
{
    // The slot holds the module's own address, stored as void*.
    return static_cast<CQELModule*>(GetOccupant());
}

void CQELModule::AddComponent(CQELComponentBase* component)
{
    EnsureArgument(component != nullptr);
    m_components.AddTail(component);
}

void CQELModule::RemoveComponent(CQELComponentBase* component)
{
    POSITION position = m_components.Find(component);
    EnsureArgument(component != nullptr && position != nullptr);
    m_components.RemoveAt(position);
    delete component;
}

CQELComponentBase* CQELModule::GetComponent()
{
    EnsureArgument(m_components.GetCount() == 1);
    auto* component = static_cast<CQELComponentBase*>(m_components.GetHead());
    EnsureArgument(component != nullptr);
    return component;
}

template <class Step>
void CQELModule::ForEachComponent(Step step)
{
    POSITION position = m_components.GetHeadPosition();
    while (position != nullptr)
    {
        auto* component = static_cast<CQELComponentBase*>(m_components.GetNext(position));
        EnsureArgument(component != nullptr);
        step(*component);
    }
}

void CQELModule::OnInit()
{
    CModule::OnInit();
    ForEachComponent([this](CQELComponentBase& component) { component.SetModule(this); });
}

void CQELModule::OnStart()
{
    CModule::OnStart();
    // A worker that could not start leaves a component without shutdown requests; it
    // runs on all the same.
    ForEachComponent([](CQELComponentBase& component) { component.Start(); });
    // Every component is started before any of them binds its address space.
    ForEachComponent([](CQELComponentBase& component) { component.BindAddressSpace(); });
}

void CQELModule::OnStop()
{
    // This reverses OnStart: every address space is unbound before any component stops, and the
    // host stops last.
    ForEachComponent([](CQELComponentBase& component) { component.UnbindAddressSpace(); });
    ForEachComponent([](CQELComponentBase& component) { component.Stop(); });
    CModule::OnStop();
}

void CQELModule::OnTerm()
{
    ForEachComponent([](CQELComponentBase& component) { component.SetModule(nullptr); });
    CModule::OnTerm();
}

void CQELModule::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    CModule::Load(store);
    int type = GetNodeCollectionType();
    if (store->ReadInt(NodeCollectionTypeValueName, type))
        SetNodeCollectionType(type);
}

void CQELModule::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    CModule::Save(store);
}
