/*
 * Registers runtime class information, with the base writer as its parent class.
 */
#include "comhost/CsvEventLogWriter.h"

IMPLEMENT_DYNAMIC(CCsvEventLogWriter, CEventLogWriter)
