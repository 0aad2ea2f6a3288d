/*
 * Holds the report modes, files, file name and creation disposition. The constructor sets the
 * defaults through Reset, Load overwrites each field whose value reads successfully, and Apply
 * does nothing.
 */
#include "foundation/settings/CrtReportParameters.h"

#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

CCrtReportParameters::CCrtReportParameters()
{
    CCrtReportParameters::Reset();
}

void CCrtReportParameters::Reset()
{
    warningMode = DebuggerOutputMode;
    errorMode = DebuggerOutputAndWindowMode;
    assertionMode = DebuggerOutputAndWindowMode;
    warningFile = KeepCurrentReportFile;
    errorFile = KeepCurrentReportFile;
    assertionFile = KeepCurrentReportFile;
    fileName.Empty();
    creationDisposition = DefaultCreationDisposition;
}

void CCrtReportParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    // Each read is independent: a failed read neither stops the later reads nor changes its own
    // field, so a store holding only ErrorMode changes only errorMode.
    store->ReadInt("WarnMode", warningMode);
    store->ReadInt("ErrorMode", errorMode);
    store->ReadInt("AssertMode", assertionMode);
    store->ReadInt("WarnFile", warningFile);
    store->ReadInt("ErrorFile", errorFile);
    store->ReadInt("AssertFile", assertionFile);
    store->ReadString("FileName", fileName);
    store->ReadDWORD("CreationDisposition", creationDisposition);
}

void CCrtReportParameters::Apply()
{
}
