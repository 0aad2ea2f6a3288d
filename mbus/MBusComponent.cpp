/*
 * Adapts the runtime component to the M-Bus driver, with the constructor setting vendor, server
 * name and version. The overrides wrap the base steps in a fixed order. The locks come up before
 * the base configuration step, and each configuration read builds a fresh reader over the root and
 * the root defaults. Communication starts before the base creates channels and stops before it
 * destroys them, and one channel is added per branch under the root.
 */
#include "mbus/MBusComponent.h"

#include "mbus/channels/MBusChannel.h"
#include "mbus/comm/MBusCommunication.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/config/ConfigurationFileLoad.h"
#include "mbus/config/DeviceTextFolder.h"
#include "mbus/config/MBusConfigurationReader.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "platform/InvalidArgException.h"

CMBusComponent::CMBusComponent(CMBusRootDefaults& rootDefaults) : m_rootDefaults(rootDefaults)
{
    SetVendorName(MBusVendorName);
    SetServerName(MBusServerName);
    SetVersion(MBusMajorVersion, MBusMinorVersion, MBusBuildNumber);
}

CMBusComponent::~CMBusComponent() = default;

void CMBusComponent::InitializeConfiguration()
{
    InitializeMBusLocks();
    CQELComponent::InitializeConfiguration();
}

bool CMBusComponent::ReadConfigurationFile(CString path)
{
    EnsureArgument(GetRoot() != nullptr);
    // Each read replaces the previous reader, so its records follow the latest file.
    m_reader = std::make_unique<CMBusConfigurationReader>(*GetRoot(), m_rootDefaults);
    CString deviceTextFolder;
    const bool read = ReadMBusConfigurationFile(*this, path, *m_reader, deviceTextFolder);
    // The folder is set whether or not the read succeeded.
    SetDeviceTextFolder(deviceTextFolder);
    return read;
}

void CMBusComponent::CreateChannels()
{
    StartCommunication(GetRoot(), this);
    CQELComponent::CreateChannels();
}

void CMBusComponent::AddOwnChannel()
{
    CQELComponent::AddOwnChannel();
    CQELBranchBase* root = GetRoot();
    if (root == nullptr)
        return;
    POSITION position = nullptr;
    CQELBranchBase* child = nullptr;
    for (bool found = root->GetFirstBranch(position, child); found; found = root->GetNextBranch(position, child))
    {
        // Only channel rows add branches to the root.
        auto* branch = dynamic_cast<CMBusChannelBranch*>(child);
        EnsureArgument(branch != nullptr);
        auto channel = std::make_unique<CMBusChannel>();
        channel->SetName(branch->GetName());
        channel->SetChannelBranch(branch);
        // If AddChannel throws, the unique_ptr still owns the channel and deletes it.
        AddChannel(channel.get());
        channel.release(); // the component deletes its channels
    }
}

void CMBusComponent::DestroyChannels()
{
    StopCommunication();
    CQELComponent::DestroyChannels();
}
