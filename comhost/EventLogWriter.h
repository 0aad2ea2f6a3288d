// Base of the event-log writers: turns an event (type, category, id, optional SID and
// data, insert strings) into output. This base writes nothing; it holds the settings,
// the level filter, the event source name and the message modules whose texts the
// text writers use. A writer may have a parent whose filter decides when its own
// definitions do not.
#pragma once

#include "comhost/EventLevelDefinition.h"
#include "comhost/EventLogWriterConfig.h"
#include "platform/Parented.h"
#include "platform/String.h"

#include <windows.h>

#include <memory>
#include <vector>

class CEventLogWriter : public CEventLogWriterConfig, public CParented<CEventLogWriter, CEventLogWriter*>, public virtual CObject
{
    DECLARE_DYNAMIC(CEventLogWriter)

public:
    // The most insert strings one event may carry.
    static constexpr WORD MaxInsertStrings = 20;

    using Creator = CEventLogWriter* (*)();

    CEventLogWriter();
    ~CEventLogWriter() override;
    CEventLogWriter(const CEventLogWriter&) = delete;
    CEventLogWriter& operator=(const CEventLogWriter&) = delete;

    // Virtual operations (Load and Save come from the settings part).
    virtual void OnCategoryModuleChanged(HMODULE oldModule);
    virtual void OnEventModuleChanged(HMODULE oldModule);
    virtual BOOL Close();
    // Zero category or event id: CInvalidArgException.
    virtual bool IsEnabled(WORD type, WORD category, DWORD eventId, int minLevel, int maxLevel);
    virtual DWORD GetLastError();
    // serverName NULL: the local computer.
    virtual BOOL Open(LPCSTR serverName);

    // Writes one event; the insert strings follow the data and end with a NULL pointer.
    // Zero category or event id, or more than MaxInsertStrings strings:
    // CInvalidArgException. A writer whose filter refuses the event returns TRUE.
    BOOL Write(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize, const void* data, ...);
    // The same with the strings already collected (at most MaxInsertStrings).
    virtual BOOL WriteStrings(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize,
                              const void* data, WORD stringCount, const LPCSTR* strings);

    // IsEnabled with the writer's own MinLevel and MaxLevel.
    bool IsEventEnabled(WORD type, WORD category, DWORD eventId);

    const CString& GetSourceName() const { return m_sourceName; }
    void SetSourceName(LPCSTR sourceName) { m_sourceName = sourceName != nullptr ? sourceName : ""; }
    HMODULE GetCategoryModule() const { return m_categoryModule; }
    HMODULE GetEventModule() const { return m_eventModule; }
    // Store the module and, when it differs, run the change hook with the old one.
    void SetCategoryModule(HMODULE module);
    void SetEventModule(HMODULE module);

    // The filter's levels. The definition of a level is created on first use.
    CEventLevelDefinition* GetLevelDefinition(int level);
    // Takes ownership; a definition of an existing level raises CInvalidArgException.
    void AddLevelDefinition(std::unique_ptr<CEventLevelDefinition> definition);
    void AddEventType(int level, WORD type);
    void AddEventTypes(int level, int count, const WORD* types);
    void AddCategory(int level, WORD category);
    void AddCategories(int level, int count, const WORD* categories);
    void AddEventId(int level, DWORD eventId);
    void AddEventIds(int level, int count, const DWORD* eventIds);

    // The class map that "LogType" 31 looks "LogClass" up in.
    static void RegisterWriterClass(LPCSTR className, Creator creator);
    // NULL when the name is not registered.
    static Creator LookupWriterClass(LPCSTR className);

protected:
    // The checks every Write starts with.
    static void CheckEventArguments(WORD category, DWORD eventId);

private:
    CString m_sourceName;
    HMODULE m_categoryModule = nullptr;
    HMODULE m_eventModule = nullptr;
    // Ascending levels, no two alike.
    std::vector<std::unique_ptr<CEventLevelDefinition>> m_levels;
};
