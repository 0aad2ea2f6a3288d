// One use of the process-wide current event-log writer (an event written through it).
// A writer is deleted only after every use that got it has ended, so a thread that
// reports while another closes the event log finishes its write on a live writer.
#pragma once

class CEventLogWriter;

class CEventLogWriterUse
{
public:
    // Takes the current writer (the static writer when none is set).
    CEventLogWriterUse();
    ~CEventLogWriterUse();
    CEventLogWriterUse(const CEventLogWriterUse&) = delete;
    CEventLogWriterUse& operator=(const CEventLogWriterUse&) = delete;

    CEventLogWriter* operator->() const noexcept { return m_writer; }
    CEventLogWriter* Get() const noexcept { return m_writer; }

    // Returns once no use holds the writer. Called for a writer that is no longer
    // current, so no new use can take it meanwhile.
    static void WaitUntilUnused(const CEventLogWriter* writer);

private:
    CEventLogWriter* m_writer;
};
