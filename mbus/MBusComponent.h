// The component of the M-Bus server: vendor "Zantrel" and server name "Vexmor Server",
// so its settings key is HKLM\SOFTWARE\Zantrel\Vexmor Server. When it loads its
// configuration it reads the trace-log settings and the configuration file into the
// address space, makes one OPC channel per channel branch, and starts the M-Bus
// threads before the channels and stops them before the channels go.
#pragma once

#include "opcserver/runtime/QELComponent.h"

#include <memory>

class CMBusRootDefaults;
class CMBusConfigurationReader;

inline constexpr char MBusVendorName[] = "Zantrel";
inline constexpr char MBusServerName[] = "Vexmor Server";
inline constexpr WORD MBusMajorVersion = 2;
inline constexpr WORD MBusMinorVersion = 0;
inline constexpr WORD MBusBuildNumber = 0;

class CMBusComponent : public CQELComponent
{
public:
    // The [ROOT] rows write rootDefaults, which must outlive the component; the read
    // sets its device-text folder.
    explicit CMBusComponent(CMBusRootDefaults& rootDefaults);
    ~CMBusComponent() override;

    // The M-Bus locks first, so the read can trace.
    void InitializeConfiguration() override;
    // True when the whole file was read without error; the rows before an error keep
    // their nodes, and the trace log is the only report.
    bool ReadConfigurationFile(CString path) override;
    // Communication first, so the connection threads run before the channels.
    void CreateChannels() override;
    // The own channel, then one CMBusChannel per channel branch below the root.
    void AddOwnChannel() override;
    // Communication stops before the channels go.
    void DestroyChannels() override;

private:
    CMBusRootDefaults& m_rootDefaults;
    // The last read's reader: it keeps the [AREA] and [GROUP] records.
    std::unique_ptr<CMBusConfigurationReader> m_reader;
};
