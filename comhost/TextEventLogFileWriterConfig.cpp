/*
 * Reads and writes the two file-writer settings under fixed value names. Both Load and Save refuse
 * a NULL store through EnsureArgument.
 */
#include "comhost/TextEventLogFileWriterConfig.h"

#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

namespace
{
constexpr char FileNameValueName[] = "FileName";
constexpr char MaxSizeKBValueName[] = "MaxSizeKB";
}

void CTextEventLogFileWriterConfig::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->ReadString(FileNameValueName, m_fileName);
    store->ReadDWORD(MaxSizeKBValueName, m_maxSizeKB);
}

void CTextEventLogFileWriterConfig::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->WriteString(FileNameValueName, m_fileName);
    // The cap is written even when it is 0, which keeps the log file's own default on the next
    // open.
    store->WriteDWORD(MaxSizeKBValueName, m_maxSizeKB);
}
