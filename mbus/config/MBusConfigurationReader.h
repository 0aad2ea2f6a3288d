// Reads the configuration file into the address space: every row turns into a node or
// a record of defaults the moment it is read, and the first row in error stops the
// file (what was built before it stays). [ROOT] rows set the process-wide defaults,
// [AREA] and [GROUP] rows records of defaults that this reader keeps, [CHANNEL] rows
// channel branches under the root, [DEVICE] rows device branches under their channel,
// [TAG] rows tag leaves under their device; every other keyword is skipped.
//
// Every report goes to the trace log: the error text and where it stands (path, line,
// keyword), and a note with path and line for every row dropped for want of its
// channel or device, a short [ROOT] row, every setting that loads marked unusable, and
// every negative time and out-of-range primary address replaced or cut as it loads.
#pragma once

#include "mbus/config/CSVReader.h"
#include "mbus/config/MBusTimeReplacement.h"
#include "platform/String.h"

#include <memory>
#include <vector>

class CMBusArea;
class CMBusChannelBranch;
class CMBusDeviceBranch;
class CMBusDeviceGroup;
class CMBusRootDefaults;
class CMBusTagLeaf;
class CQELBranchBase;

class CMBusConfigurationReader : public CCSVReader
{
public:
    // The nodes go below root; [ROOT] rows write rootDefaults.
    CMBusConfigurationReader(CQELBranchBase& root, CMBusRootDefaults& rootDefaults);
    ~CMBusConfigurationReader() override;

    // Traces "Starting up server" and the path, reads the file and traces an error;
    // true when the whole file was read without error.
    bool Load(const CString& path);
    // The result code of the last Load (0, a row code, or the reader's).
    int GetResult() const { return m_result; }

    int OnRecord(CStringArray& row) override;

    const std::vector<std::unique_ptr<CMBusArea>>& GetAreas() const { return m_areas; }
    const std::vector<std::unique_ptr<CMBusDeviceGroup>>& GetGroups() const { return m_groups; }

private:
    int OnRootRow(const CStringArray& row);
    int OnAreaRow(const CStringArray& row);
    int OnChannelRow(const CStringArray& row, const CString& channelKey);
    int OnGroupRow(const CStringArray& row);
    int OnDeviceRow(const CStringArray& row, const CString& channelKey, const CString& deviceKey);
    int OnTagRow(const CStringArray& row, const CString& channelKey, const CString& deviceKey);

    // Case-insensitive, the first of the name; NULL for an empty name or none found.
    const CMBusArea* FindArea(const CString& name) const;
    const CMBusDeviceGroup* FindGroup(const CString& name) const;
    CMBusChannelBranch* FindChannel(const CString& channelKey) const;

    void NoteDeviceMarks(const CMBusDeviceBranch& device);
    // A note for each time replaced; source names where the value used came from.
    void NoteReplacedTimes(const CString& what, const CMBusTimeReplacements& replaced, const char* source);
    void NoteTagMarks(const CMBusTagLeaf& tag);
    // A level-0 trace line: path, line and what.
    void TraceNote(const CString& what);

    CQELBranchBase& m_root;
    CMBusRootDefaults& m_rootDefaults;
    std::vector<std::unique_ptr<CMBusArea>> m_areas;
    std::vector<std::unique_ptr<CMBusDeviceGroup>> m_groups;
    CString m_path;
    CString m_keyword;
    int m_result = 0;
};
