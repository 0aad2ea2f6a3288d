// An event-log writer for comma-separated output that checks each event's arguments
// and writes nothing: every operation is the base writer's. No "LogType" builds it.
#pragma once

#include "comhost/EventLogWriter.h"

class CCsvEventLogWriter : public CEventLogWriter
{
    DECLARE_DYNAMIC(CCsvEventLogWriter)

public:
    CCsvEventLogWriter() = default;
};
