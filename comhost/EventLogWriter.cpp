/*
 * Holds what every writer shares and does the work that needs no output. Write gathers the
 * NULL-terminated insert strings into an array and hands them to the virtual WriteStrings, which
 * here only repeats the checks and returns TRUE. IsEnabled walks the ascending level definitions
 * that lie inside the given range and defers to the parent when none matches. Level definitions
 * are made on demand and inserted in order. A process-wide map, guarded by a mutex, links class
 * names to creator functions.
 */
#include "comhost/EventLogWriter.h"

#include "platform/InvalidArgException.h"
#include "platform/Map.h"

#include <cstdarg>
#include <mutex>

IMPLEMENT_DYNAMIC(CEventLogWriter, CObject)

namespace
{
using CWriterClassMap = CMap<CString, LPCSTR, CEventLogWriter::Creator, CEventLogWriter::Creator>;

// Registration happens at start-up; the lock keeps a late one from racing a lookup.
std::mutex writerClassLock;

CWriterClassMap& WriterClasses()
{
    // The map is built on first call, so a registration made during another file's static
    // initialization still finds it ready.
    static CWriterClassMap map;
    return map;
}
}

CEventLogWriter::CEventLogWriter()
{
    // Every writer starts with the all-matching level INT_MAX. With the default range of 0 to
    // INT_MAX every event passes, but lowering MaxLevel below INT_MAX shuts that level out and
    // leaves only the added definitions.
    m_levels.push_back(std::make_unique<CEventLevelDefinition>(CEventLevelDefinition::MatchAllLevel));
}

CEventLogWriter::~CEventLogWriter() = default;

void CEventLogWriter::OnCategoryModuleChanged(HMODULE oldModule)
{
    (void)oldModule;
}

void CEventLogWriter::OnEventModuleChanged(HMODULE oldModule)
{
    (void)oldModule;
}

BOOL CEventLogWriter::Close()
{
    return TRUE;
}

void CEventLogWriter::CheckEventArguments(WORD category, DWORD eventId)
{
    EnsureArgument(category != 0 && eventId != 0);
}

bool CEventLogWriter::IsEnabled(WORD type, WORD category, DWORD eventId, int minLevel, int maxLevel)
{
    CheckEventArguments(category, eventId);
    // A disabled writer refuses the event without asking its parent.
    if (!GetEnabled())
        return false;
    for (const auto& definition : m_levels)
    {
        const int level = definition->GetLevel();
        // For example, with definitions at 2 and INT_MAX and a range of 0 to 10, only level 2 is
        // tested. The parent is asked with the same range, not its own.
        if (level >= minLevel && level <= maxLevel && definition->Matches(type, category, eventId))
            return true;
    }
    CEventLogWriter* parent = GetParent();
    return parent != nullptr && parent->IsEnabled(type, category, eventId, minLevel, maxLevel);
}

DWORD CEventLogWriter::GetLastError()
{
    return 0;
}

BOOL CEventLogWriter::Open(LPCSTR serverName)
{
    (void)serverName;
    return TRUE;
}

BOOL CEventLogWriter::Write(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize, const void* data,
                            ...)
{
    CheckEventArguments(category, eventId);
    LPCSTR strings[MaxInsertStrings];
    WORD count = 0;
    va_list arguments;
    va_start(arguments, data);
    // The argument list must end with a NULL pointer. Each non-NULL string is counted, and the
    // twenty-first one throws.
    for (LPCSTR string = va_arg(arguments, LPCSTR); string != nullptr; string = va_arg(arguments, LPCSTR))
    {
        if (count == MaxInsertStrings)
        {
            // va_end runs before the throw because every va_start needs its matching va_end.
            va_end(arguments);
            ThrowInvalidArgException();
        }
        strings[count++] = string;
    }
    va_end(arguments);
    return WriteStrings(type, category, eventId, userSid, dataSize, data, count, strings);
}

BOOL CEventLogWriter::WriteStrings(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize,
                                   const void* data, WORD stringCount, const LPCSTR* strings)
{
    (void)type;
    (void)userSid;
    (void)dataSize;
    (void)data;
    (void)strings;
    CheckEventArguments(category, eventId);
    EnsureArgument(stringCount <= MaxInsertStrings);
    return TRUE;
}

bool CEventLogWriter::IsEventEnabled(WORD type, WORD category, DWORD eventId)
{
    return IsEnabled(type, category, eventId, GetMinLevel(), GetMaxLevel());
}

void CEventLogWriter::SetCategoryModule(HMODULE module)
{
    const HMODULE oldModule = m_categoryModule;
    if (module == oldModule)
        return;
    m_categoryModule = module;
    OnCategoryModuleChanged(oldModule);
}

void CEventLogWriter::SetEventModule(HMODULE module)
{
    const HMODULE oldModule = m_eventModule;
    if (module == oldModule)
        return;
    m_eventModule = module;
    OnEventModuleChanged(oldModule);
}

CEventLevelDefinition* CEventLogWriter::GetLevelDefinition(int level)
{
    // The levels are searched one by one. A missing level is created and inserted in order, and
    // the returned pointer stays owned by m_levels.
    for (const auto& definition : m_levels)
        if (definition->GetLevel() == level)
            return definition.get();
    auto definition = std::make_unique<CEventLevelDefinition>(level);
    CEventLevelDefinition* result = definition.get();
    AddLevelDefinition(std::move(definition));
    return result;
}

void CEventLogWriter::AddLevelDefinition(std::unique_ptr<CEventLevelDefinition> definition)
{
    EnsureArgument(definition != nullptr);
    // The loop stops at the first higher level, which keeps the order. For example, levels {1, 5,
    // INT_MAX} plus 3 gives {1, 3, 5, INT_MAX}. Because the levels ascend, an equal level is
    // always met before that stop, so a duplicate throws before anything is inserted.
    auto position = m_levels.begin();
    for (; position != m_levels.end(); ++position)
    {
        EnsureArgument((*position)->GetLevel() != definition->GetLevel());
        if ((*position)->GetLevel() > definition->GetLevel())
            break;
    }
    m_levels.insert(position, std::move(definition));
}

void CEventLogWriter::AddEventType(int level, WORD type)
{
    GetLevelDefinition(level)->AddEventType(type);
}

void CEventLogWriter::AddEventTypes(int level, int count, const WORD* types)
{
    // The arguments are checked before GetLevelDefinition, so bad input never leaves behind a
    // newly created, empty level.
    EnsureArgument(count >= 0 && (count == 0 || types != nullptr));
    CEventLevelDefinition* definition = GetLevelDefinition(level);
    for (int index = 0; index < count; ++index)
        definition->AddEventType(types[index]);
}

void CEventLogWriter::AddCategory(int level, WORD category)
{
    GetLevelDefinition(level)->AddCategory(category);
}

void CEventLogWriter::AddCategories(int level, int count, const WORD* categories)
{
    EnsureArgument(count >= 0 && (count == 0 || categories != nullptr));
    CEventLevelDefinition* definition = GetLevelDefinition(level);
    for (int index = 0; index < count; ++index)
        definition->AddCategory(categories[index]);
}

void CEventLogWriter::AddEventId(int level, DWORD eventId)
{
    GetLevelDefinition(level)->AddEventId(eventId);
}

void CEventLogWriter::AddEventIds(int level, int count, const DWORD* eventIds)
{
    EnsureArgument(count >= 0 && (count == 0 || eventIds != nullptr));
    CEventLevelDefinition* definition = GetLevelDefinition(level);
    for (int index = 0; index < count; ++index)
        definition->AddEventId(eventIds[index]);
}

void CEventLogWriter::RegisterWriterClass(LPCSTR className, Creator creator)
{
    EnsureArgument(className != nullptr && creator != nullptr);
    // Only the map access is locked; a creator is copied out and called by the caller outside the
    // lock.
    std::lock_guard<std::mutex> lock(writerClassLock);
    WriterClasses().SetAt(className, creator);
}

CEventLogWriter::Creator CEventLogWriter::LookupWriterClass(LPCSTR className)
{
    std::lock_guard<std::mutex> lock(writerClassLock);
    Creator creator = nullptr;
    // A NULL name gives nullptr without touching the map.
    if (className != nullptr && WriterClasses().Lookup(className, creator))
        return creator;
    return nullptr;
}
