/*
 * Builds the address space from the rows handed to OnRecord, each dispatched on its keyword to a
 * handler that returns ConfigError::None or a row error code. Devices and tags attach, by keys
 * made from the row, to nodes that earlier rows built, so a row can only refer to what stands
 * above it in the file. Areas and groups stay in this reader's lists for channel and device rows
 * to look up by name. A new node is held by CNewNode until AddBranch or AddLeaf takes it, and
 * every note carries the path Load stored.
 */
#include "mbus/config/MBusConfigurationReader.h"

#include "mbus/config/ConfigurationColumns.h"
#include "mbus/config/ConfigurationErrors.h"
#include "mbus/config/ConfigurationKeys.h"
#include "mbus/config/MBusArea.h"
#include "mbus/config/MBusDeviceGroup.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusChannelStatusLeaf.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/nodes/MBusDeviceStatusLeaf.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "mbus/trace/TraceLog.h"
#include "opcserver/channels/QELChannel.h"
#include "opcserver/runtime/QELLeaf.h"

namespace
{
namespace Keyword
{
// Matched without regard to case, brackets included, so "[tag]" selects the tag rows.
constexpr char Root[] = "[ROOT]";
constexpr char Area[] = "[AREA]";
constexpr char Channel[] = "[CHANNEL]";
constexpr char Group[] = "[GROUP]";
constexpr char Device[] = "[DEVICE]";
constexpr char Tag[] = "[TAG]";
} // namespace Keyword

// The component's own channels: a configured channel of either name would take its
// place in the component's channel map.
bool IsReservedChannelName(const CString& name)
{
    return name == ComponentChannelName || name == CacheChannelName;
}

void TraceInfo(const CString& text)
{
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, text, TraceLevelInfo);
}

// The first record of the name, ignoring case; NULL for an empty name or none found.
template <class Record>
const Record* FindRecordByName(const std::vector<std::unique_ptr<Record>>& records, const CString& name)
{
    if (name.IsEmpty())
        return nullptr;
    for (const auto& record : records)
    {
        if (record->name.CompareNoCase(name) == 0)
            return record.get();
    }
    return nullptr;
}

// Takes a node made for a row: deleted unless handed on with Release.
template <class Node>
using CNewNode = std::unique_ptr<Node>;
} // namespace

CMBusConfigurationReader::CMBusConfigurationReader(CQELBranchBase& root, CMBusRootDefaults& rootDefaults)
    : m_root(root), m_rootDefaults(rootDefaults)
{
}

CMBusConfigurationReader::~CMBusConfigurationReader() = default;

bool CMBusConfigurationReader::Load(const CString& path)
{
    // Stored first, because TraceNote reads it while the rows are handled.
    m_path = path;
    TraceInfo("Starting up server");
    TraceInfo("Reading configuration from " + path);
    m_result = ReadFile(path);
    if (m_result == 0)
        return true;
    TraceInfo("Configuration file error (" + GetConfigurationErrorText(m_result, path) + ")");
    // The location is traced only once a line has been reached; m_keyword holds the last row's
    // keyword, emptied for a row too short to have one.
    if (GetLineNumber() > 0)
    {
        CString where;
        where.Format("Configuration file %s, line %d", path.GetString(), GetLineNumber());
        if (!m_keyword.IsEmpty())
            where += ", keyword " + m_keyword;
        TraceInfo(where);
    }
    return false;
}

void CMBusConfigurationReader::TraceNote(const CString& what)
{
    CString note;
    note.Format("Configuration file %s, line %d: ", m_path.GetString(), GetLineNumber());
    TraceInfo(note + what);
}

int CMBusConfigurationReader::OnRecord(CStringArray& row)
{
    // Emptied first so that a row rejected as too short does not report the previous row's
    // keyword.
    m_keyword.Empty();
    if (row.GetSize() < MinFields::AnyRow)
        return ConfigError::BadStructure;
    m_keyword = row[ConfigColumn::Keyword];
    // Both keys are made for every row, whatever its keyword, before the dispatch.
    const CString channelKey = MakeChannelKey(row);
    const CString deviceKey = MakeDeviceKey(row);

    if (m_keyword.CompareNoCase(Keyword::Root) == 0)
        return OnRootRow(row);
    if (m_keyword.CompareNoCase(Keyword::Area) == 0)
        return OnAreaRow(row);
    if (m_keyword.CompareNoCase(Keyword::Channel) == 0)
        return OnChannelRow(row, channelKey);
    if (m_keyword.CompareNoCase(Keyword::Group) == 0)
        return OnGroupRow(row);
    if (m_keyword.CompareNoCase(Keyword::Device) == 0)
        return OnDeviceRow(row, channelKey, deviceKey);
    if (m_keyword.CompareNoCase(Keyword::Tag) == 0)
        return OnTagRow(row, channelKey, deviceKey);
    // Any other keyword, including an empty one, is skipped without error.
    return ConfigError::None;
}

int CMBusConfigurationReader::OnRootRow(const CStringArray& row)
{
    // A short [ROOT] row is only noted, leaves the defaults as they were, and reading goes on;
    // short rows of the other kinds stop with an error.
    if (!m_rootDefaults.ParseRootRow(row))
        TraceNote(m_keyword + " row with fewer than 19 fields ignored");
    else
        NoteReplacedTimes(m_keyword, m_rootDefaults.replacedTimes, "the default");
    return ConfigError::None;
}

int CMBusConfigurationReader::OnAreaRow(const CStringArray& row)
{
    // Names are not checked for duplicates; FindArea returns the first match, so a later area of
    // the same name is never used.
    auto area = std::make_unique<CMBusArea>();
    if (!area->Parse(row))
        return ConfigError::TooFewAreaFields;
    m_areas.push_back(std::move(area));
    return ConfigError::None;
}

int CMBusConfigurationReader::OnGroupRow(const CStringArray& row)
{
    auto group = std::make_unique<CMBusDeviceGroup>();
    if (!group->Parse(row))
        return ConfigError::TooFewGroupFields;
    m_groups.push_back(std::move(group));
    return ConfigError::None;
}

int CMBusConfigurationReader::OnChannelRow(const CStringArray& row, const CString& channelKey)
{
    CQELBranchBase* existing = nullptr;
    if (IsReservedChannelName(channelKey) || m_root.FindBranch(channelKey, existing))
        return ConfigError::DuplicateChannelName;
    // If Parse fails, the channel is deleted when this goes out of scope; nothing has been added
    // to the root yet.
    CNewNode<CMBusChannelBranch> channel(new CMBusChannelBranch);
    // An empty or unknown area column passes NULL to Parse.
    if (!channel->Parse(row, FindArea(row[ConfigColumn::Area]), m_rootDefaults))
        return ConfigError::TooFewChannelFields;
    NoteReplacedTimes("channel " + channel->GetName(), channel->ReplacedTimes(), "[ROOT]'s");
    // The status leaves are added while the reader still owns the channel, so a channel reaches
    // the root with them already in place.
    for (int type = ChannelStatusLeafType::First; type <= ChannelStatusLeafType::Last; ++type)
        channel->AddLeaf(new CMBusChannelStatusLeaf(type));
    m_root.AddBranch(channel.release());
    return ConfigError::None;
}

int CMBusConfigurationReader::OnDeviceRow(const CStringArray& row, const CString& channelKey,
                                          const CString& deviceKey)
{
    CMBusChannelBranch* channel = FindChannel(channelKey);
    // A device row naming no existing channel, for instance one placed before its [CHANNEL] row,
    // is dropped with a note and reading goes on.
    if (channel == nullptr)
    {
        TraceNote(m_keyword + " row " + deviceKey + " dropped: no channel " + channelKey);
        return ConfigError::None;
    }
    CQELBranchBase* existing = nullptr;
    if (channel->FindBranch(deviceKey, existing))
        return ConfigError::DuplicateDeviceName;
    CNewNode<CMBusDeviceBranch> device(new CMBusDeviceBranch);
    // The group is found by name the same way as a channel's area, so the first group of a name
    // wins.
    if (!device->Parse(row, *channel, FindGroup(row[ConfigColumn::Group])))
        return ConfigError::TooFewDeviceFields;
    NoteDeviceMarks(*device);
    for (int type = DeviceStatusLeafType::First; type <= DeviceStatusLeafType::Last; ++type)
        device->AddLeaf(new CMBusDeviceStatusLeaf(type));
    channel->AddBranch(device.release());
    return ConfigError::None;
}

int CMBusConfigurationReader::OnTagRow(const CStringArray& row, const CString& channelKey, const CString& deviceKey)
{
    CMBusChannelBranch* channel = FindChannel(channelKey);
    CQELBranchBase* device = nullptr;
    // The device must already exist under the channel of the same key; otherwise the tag row is
    // dropped with a note, not an error.
    if (channel == nullptr || !channel->FindBranch(deviceKey, device))
    {
        TraceNote(m_keyword + " row " + row[ConfigColumn::Tag] + " dropped: no device " + deviceKey +
                  " on channel " + channelKey);
        return ConfigError::None;
    }
    // Checked before the tag is built, so a duplicate name stops the file even when the rest of
    // the row would be too short.
    if (device->ContainsLeaf(row[ConfigColumn::Tag], true, true))
        return ConfigError::DuplicateTagName;
    CNewNode<CMBusTagLeaf> tag(new CMBusTagLeaf);
    if (!tag->Parse(row, channelKey))
        return ConfigError::TooFewTagFields;
    // Notes are traced before the tag is added, and a tag noted as unusable is still added.
    NoteTagMarks(*tag);
    device->AddLeaf(tag.release());
    return ConfigError::None;
}

void CMBusConfigurationReader::NoteDeviceMarks(const CMBusDeviceBranch& device)
{
    NoteReplacedTimes("device " + device.GetName(), device.ReplacedTimes(), "its channel's");
    // For example, a primary address of 300 is noted with its low byte, 300 & 0xFF = 44.
    if (device.IsPrimaryAddressOutOfRange())
    {
        CString note;
        note.Format("device %s: primary address %d is outside 0 to 255; its low byte %d is used",
                    device.GetName().GetString(), device.primaryAddress, device.primaryAddress & 0xFF);
        TraceNote(note);
    }
    if (device.HadAddressFormatError())
        TraceNote("device " + device.GetName() + ": secondary address replaced by " + ZeroSecondaryAddressText);
    if (device.IsDataSendInvalid())
        TraceNote("device " + device.GetName() + ": data-send text " + device.poll.dataSend +
                  " is not up to 40 hexadecimal digits in pairs; no data is sent");
}

void CMBusConfigurationReader::NoteReplacedTimes(const CString& what, const CMBusTimeReplacements& replaced,
                                                 const char* source)
{
    // Each note names the setting, the configured value and the one used, e.g. "channel C1:
    // response time-out -5 ms is negative; [ROOT]'s 3000 ms is used".
    for (const CMBusTimeReplacement& time : replaced)
    {
        CString note;
        note.Format("%s: %s %d ms is negative; %s %d ms is used", what.GetString(), time.name, time.configured,
                    source, time.used);
        TraceNote(note);
    }
}

void CMBusConfigurationReader::NoteTagMarks(const CMBusTagLeaf& tag)
{
    if (tag.IsScalingInvalid())
        TraceNote("tag " + tag.GetName() + ": raw low and high closer than 0.0001; the tag reads as not configured");
    if (!tag.IsWriteTemplateSendable())
        TraceNote("tag " + tag.GetName() + ": write template " + tag.writeTemplate + " cannot be sent");
}

const CMBusArea* CMBusConfigurationReader::FindArea(const CString& name) const
{
    return FindRecordByName(m_areas, name);
}

const CMBusDeviceGroup* CMBusConfigurationReader::FindGroup(const CString& name) const
{
    return FindRecordByName(m_groups, name);
}

CMBusChannelBranch* CMBusConfigurationReader::FindChannel(const CString& channelKey) const
{
    CQELBranchBase* branch = nullptr;
    if (!m_root.FindBranch(channelKey, branch))
        return nullptr;
    // A branch of that key that is not a channel branch gives NULL, so its rows are dropped like
    // rows of a missing channel.
    return dynamic_cast<CMBusChannelBranch*>(branch);
}
