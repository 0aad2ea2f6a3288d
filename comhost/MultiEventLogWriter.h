// Hands every event to a list of child writers, each built from its own sub-key
// "Writer%d" (1 to "WriterCount", missing numbers skipped).
#pragma once

#include "comhost/EventLogWriter.h"

#include <vector>

class CMultiEventLogWriter : public CEventLogWriter
{
    DECLARE_DYNAMIC(CMultiEventLogWriter)

public:
    static constexpr int DefaultWriterCount = 100;
    static constexpr char WriterCountValueName[] = "WriterCount";
    static constexpr char WriterKeyFormat[] = "Writer%d";

    CMultiEventLogWriter() = default;
    // Deletes the children, closing them when this writer is open.
    ~CMultiEventLogWriter() override;

    // The writer settings, then one child per existing sub-key.
    void Load(CAbstractRegistry* store) override;
    // The writer settings only.
    void Save(CAbstractRegistry* store) override;

    BOOL Open(LPCSTR serverName) override;
    BOOL Close() override;
    void OnCategoryModuleChanged(HMODULE oldModule) override;
    void OnEventModuleChanged(HMODULE oldModule) override;
    // Every child gets the event in list order; their results are ignored. TRUE.
    BOOL WriteStrings(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize, const void* data,
                      WORD stringCount, const LPCSTR* strings) override;

    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    CEventLogWriter* GetChild(int index) const;

private:
    std::vector<CEventLogWriter*> m_children; // owned; deleted through DeleteEventLogWriter
    bool m_opened = false;
};
