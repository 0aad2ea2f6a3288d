/*
 * A writer that passes every event on to child writers built from the numbered subkeys of its
 * settings. Load creates the children, links them to this writer and gives them its message
 * modules. Open and Close go to each child, and a module change is passed on to all of them.
 * WriteStrings runs the base write, then each child's when the event is enabled here. The children
 * belong to this writer and are deleted with it.
 */
#include "comhost/MultiEventLogWriter.h"

#include "comhost/EventLogWriterFactory.h"
#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

IMPLEMENT_DYNAMIC(CMultiEventLogWriter, CEventLogWriter)

CMultiEventLogWriter::~CMultiEventLogWriter()
{
    while (!m_children.empty())
    {
        CEventLogWriter* child = m_children.front();
        // Each child leaves the list before it is deleted, so a throwing delete never leaves it
        // behind to be deleted a second time.
        m_children.erase(m_children.begin());
        try
        {
            // m_opened tells the delete whether this writer's Open left the child open.
            DeleteEventLogWriter(child, m_opened);
        }
        catch (...)
        {
            // A destructor must not throw; the child is gone either way.
        }
    }
}

CEventLogWriter* CMultiEventLogWriter::GetChild(int index) const
{
    EnsureArgument(index >= 0 && index < GetChildCount());
    return m_children[static_cast<size_t>(index)];
}

void CMultiEventLogWriter::Load(CAbstractRegistry* store)
{
    CEventLogWriterConfig::Load(store);
    int count = DefaultWriterCount;
    // Without a stored count, DefaultWriterCount subkeys are tried.
    store->ReadInt(WriterCountValueName, count);
    for (int number = 1; number <= count; ++number)
    {
        CString subKeyName;
        // Subkeys are numbered from 1 to count, so a count of 0 or less creates no child.
        subKeyName.Format(WriterKeyFormat, number);
        std::unique_ptr<CAbstractRegistry> subKey = store->OpenSubKey(subKeyName);
        EnsureArgument(subKey != nullptr);
        // A missing numbered subkey is skipped, so the numbers need not be contiguous.
        if (!subKey->Exists())
            continue;
        CEventLogWriter* child = CreateEventLogWriter(GetSourceName(), EventLogType::None, subKey.get(), false);
        // The shared writer that writes nothing outlives this one: linking it would leave
        // it a dangling parent, and as a child it would add nothing.
        if (IsStaticEventLogWriter(child))
            continue;
        m_children.push_back(child);
        child->SetParent(this);
        // Children get the modules the writer has at load time; later changes arrive through
        // OnCategoryModuleChanged and OnEventModuleChanged.
        child->SetCategoryModule(GetCategoryModule());
        child->SetEventModule(GetEventModule());
    }
}

void CMultiEventLogWriter::Save(CAbstractRegistry* store)
{
    CEventLogWriterConfig::Save(store);
}

BOOL CMultiEventLogWriter::Open(LPCSTR serverName)
{
    for (CEventLogWriter* child : m_children)
        child->Open(serverName);
    m_opened = true;
    return TRUE;
}

BOOL CMultiEventLogWriter::Close()
{
    for (CEventLogWriter* child : m_children)
        child->Close();
    m_opened = false;
    return TRUE;
}

void CMultiEventLogWriter::OnCategoryModuleChanged(HMODULE oldModule)
{
    (void)oldModule;
    for (CEventLogWriter* child : m_children)
        child->SetCategoryModule(GetCategoryModule());
}

void CMultiEventLogWriter::OnEventModuleChanged(HMODULE oldModule)
{
    (void)oldModule;
    for (CEventLogWriter* child : m_children)
        child->SetEventModule(GetEventModule());
}

BOOL CMultiEventLogWriter::WriteStrings(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize,
                                        const void* data, WORD stringCount, const LPCSTR* strings)
{
    // The base write runs for every event; the enabled check below only decides whether the
    // children see it.
    CEventLogWriter::WriteStrings(type, category, eventId, userSid, dataSize, data, stringCount, strings);
    if (!IsEventEnabled(type, category, eventId))
        return TRUE;
    for (CEventLogWriter* child : m_children)
        child->WriteStrings(type, category, eventId, userSid, dataSize, data, stringCount, strings);
    return TRUE;
}
