/*
 * Reads a [CHANNEL] configuration row into the channel branch. Poll settings and the on-demand and
 * idle times come from the row, then the area, then the root defaults. Times still negative take
 * the root value and are recorded. Link columns are read by fixed position with their own
 * defaults. The enabled switch comes from the channel-control profile file, whose folder can be
 * redirected.
 */
#include "mbus/nodes/MBusChannelBranch.h"

#include "mbus/config/ConfigurationColumns.h"
#include "mbus/config/ConfigurationKeys.h"
#include "mbus/config/MBusArea.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/config/RowFields.h"

namespace
{
namespace Column
{
constexpr int LinkType = 19;
constexpr int Host = 20;
constexpr int Port = 21;
constexpr int Reserved22 = 22;
constexpr int Reserved23 = 23;
constexpr int ComPort = 24;
constexpr int BaudRateIndex = 25;
constexpr int DataBits = 26;
constexpr int StopBits = 27;
constexpr int Parity = 28;
constexpr int Handshake = 29;
constexpr int ReconnectWait = 30;
constexpr int Reserved31 = 31;
constexpr int DnsCacheTime = 34;
} // namespace Column

// A field left NotSet by both row and area takes the root value.
int InheritedOrRoot(int value, int rootValue)
{
    return value == NotSet ? rootValue : value;
}
} // namespace

namespace
{
CString& ChannelControlFolder()
{
    // A function-local static exists before its first use, whatever order the statics are
    // initialised in.
    static CString folder; // empty: the Windows folder
    return folder;
}
} // namespace

CString GetChannelControlPath()
{
    // With an empty folder the path is the bare file name.
    return ChannelControlFolder() + ChannelControlFileName;
}

void SetChannelControlFolder(const CString& folder)
{
    ChannelControlFolder() = folder;
}

CMBusChannelBranch::CMBusChannelBranch() : CQELBranchBase(nullptr), CQELBranch(nullptr)
{
}

CMBusChannelBranch::~CMBusChannelBranch() = default;

bool CMBusChannelBranch::Parse(const CStringArray& row, const CMBusArea* area, const CMBusRootDefaults& root)
{
    // Checked first, so the fixed-column reads below only index existing fields.
    if (row.GetSize() < MinFields::Channel)
        return false;
    areaName = row[ConfigColumn::Area];
    SetName(MakeChannelKey(row));
    text = row[ConfigColumn::Text];

    if (area != nullptr)
    {
        // The row's value wins, then the area's; whatever is still unset then takes the root
        // value.
        poll.ReadOrInherit(row, area->poll);
        GetIntField(row, ConfigColumn::ConnectOnDemand, connectOnDemand, area->connectOnDemand);
        GetIntField(row, ConfigColumn::IdleDisconnect, idleDisconnect, area->idleDisconnect);
        poll.FillUnset(root.poll);
        connectOnDemand = InheritedOrRoot(connectOnDemand, root.connectOnDemand);
        idleDisconnect = InheritedOrRoot(idleDisconnect, root.idleDisconnect);
    }
    else
    {
        // An explicit -1 in the row stays (but not as a time, below).
        poll.ReadOrInherit(row, root.poll);
        // Without an area, the root values fill in directly and no NotSet pass is needed.
        GetIntField(row, ConfigColumn::ConnectOnDemand, connectOnDemand, root.connectOnDemand);
        GetIntField(row, ConfigColumn::IdleDisconnect, idleDisconnect, root.idleDisconnect);
    }
    // Cleared so a reparse reports only this row's replacements.
    m_replacedTimes.clear();
    poll.ReplaceNegativeTimes(root.poll, m_replacedTimes);

    // Read before the idle rule so that rule sees this row's link type.
    ReadLinkColumns(row);
    // Only TCP and serial links disconnect when idle, and only on demand.
    if ((linkType != MBusLinkType::Tcp && linkType != MBusLinkType::Serial) || connectOnDemand == 0)
        idleDisconnect = 0;
    else
        ReplaceNegativeTime(MBusTimeName::IdleDisconnect, idleDisconnect, root.idleDisconnect, m_replacedTimes);

    // The section is the channel key set by SetName above; a missing key reads as 1, so channels
    // start enabled.
    enabled = GetPrivateProfileIntA(GetName(), ChannelControlEnabledKey, 1, GetChannelControlPath()) != 0;
    return true;
}

void CMBusChannelBranch::ReadLinkColumns(const CStringArray& row)
{
    // A missing link type means TCP.
    GetIntField(row, Column::LinkType, linkType, MBusLinkType::Tcp);
    host = row[Column::Host];
    GetIntField(row, Column::Port, port, 0);
    reserved22 = row[Column::Reserved22];
    reserved23 = row[Column::Reserved23];
    GetIntField(row, Column::ComPort, comPort, 0);
    GetIntField(row, Column::BaudRateIndex, baudRateIndex, DefaultBaudRateIndex);
    GetIntField(row, Column::DataBits, dataBits, DefaultDataBits);
    GetIntField(row, Column::StopBits, stopBits, DefaultStopBits);
    GetIntField(row, Column::Parity, parity, DefaultParity);
    GetIntField(row, Column::Handshake, handshake, 0);
    GetIntField(row, Column::ReconnectWait, reconnectWait, DefaultReconnectWait);
    GetIntField(row, Column::Reserved31, reserved31, 0);
    GetIntField(row, Column::DnsCacheTime, dnsCacheTime, 0);
}
