// The fixed address space of OpcFixtureServer.exe, shared by the tests that use it.
// Item IDs (tree separator "."):
//   I4              VT_I4, 42, quality 0xC0, read/write
//   Counter         VT_I4, each device read answers the number of device reads so far
//   ReadOnly        VT_I4, 1, OPC_READABLE only
//   WriteOnly       VT_I4, 2, OPC_WRITEABLE only
//   NotAddable      VT_I4, 3, browsable but refused by AddItems
//   Quality18       VT_I4, 18, quality 0x18
//   Text            VT_BSTR, "abc"
//   Flag            VT_BOOL, true
//   Analog          VT_R8, 50.0, analog EU range 0..100
//   UnknownChannel  VT_I4, 4, on a channel the server does not have
//   Slow            VT_I4, 5, on channel "Slow"; a device read answers after 2 s
//   Unwritten       VT_I4, read/write, never given a value
//   Area            a branch; Area.Inner is a VT_I4 leaf holding 6
//   Browse          the browse tests' branch (FixtureBrowseTree.h); the settings
//                   "BrowseLeaves" (DWORD, default 0) and "BrowseLeavesInBranches" (0/1)
//                   add that many generated leaves under Browse.Many
//   Bench.1 .. Bench.10000  the OPC shape server's item values for handles 1..10000
//                   (handle % 3: 0 VT_I4, 1 VT_BSTR, 2 VT_ARRAY|VT_BSTR)
//   Sim             a branch marked simulated: its leaves read and write signals
//   Sim.Reads       VT_I4, the component's signal "Reads": the number of its reads
//   Sim.Register    VT_I4, its own register signal: reads the last value written
//   Sim.Undefined   VT_I4, no signal: reads and writes fail with 0xC0048002
//   Command         VT_BSTR, the server command leaf
// Every leaf outside Sim but Command and Unwritten starts with the timestamp
// FixtureValueTime.
#pragma once

#include <windows.h>

namespace OpcFixture
{
inline constexpr char ProgId[] = "MBusTest.OpcFixtureServer";
// {3F6D2A91-7C4E-4B1F-9A83-52E7C0D14B68}
inline constexpr CLSID Clsid = {0x3F6D2A91, 0x7C4E, 0x4B1F, {0x9A, 0x83, 0x52, 0xE7, 0xC0, 0xD1, 0x4B, 0x68}};
inline constexpr char AppIdText[] = "{A81C5E37-0B92-4D6A-8F14-C3D9E2706B5A}";
// Settings key: HKLM\SOFTWARE\MBusTest\OpcFixtureServer.
inline constexpr char VendorName[] = "MBusTest";
inline constexpr char ServerName[] = "OpcFixtureServer";

inline constexpr char BrowseLeavesSetting[] = "BrowseLeaves";
inline constexpr char BrowseLeavesInBranchesSetting[] = "BrowseLeavesInBranches";
inline constexpr char SlowChannelName[] = "Slow";
inline constexpr char SimulatedBranchName[] = "Sim";
inline constexpr char ReadCountSignalName[] = "Reads";
inline constexpr char MissingChannelName[] = "NoSuchChannel";
inline constexpr DWORD SlowReadMilliseconds = 2000;
inline constexpr LONG I4Value = 42;
inline constexpr DWORD BenchItemCount = 10000;
inline constexpr double AnalogLow = 0.0;
inline constexpr double AnalogHigh = 100.0;
inline constexpr FILETIME FixtureValueTime = {1, 0};
} // namespace OpcFixture
