// Channels that record what leaves and schedule entries ask of them.
#pragma once

#include "opcserver/runtime/AbstractDeviceChannel.h"
#include "opcserver/runtime/IORequest.h"
#include "opcserver/runtime/QELLeaf.h"

#include <utility>
#include <vector>

// Channel doubles that record calls instead of doing IO. CRecordingChannel copies each posted
// request into m_posted. CRecordingDeviceChannel also logs each leaf activation, rate update and
// deactivation in m_leafCalls, and each tag due change together with its previous due value in
// m_dueChanges, all in call order.
class CRecordingChannel : public virtual CAbstractChannel
{
public:
    void PostRequest(CIORequest& request) override { m_posted.push_back(request); }

    std::vector<CIORequest> m_posted;
};

class CRecordingDeviceChannel : public CAbstractDeviceChannel, public CRecordingChannel
{
public:
    enum class Call
    {
        Activate,
        UpdateRate,
        Deactivate
    };
    // A rate update records the leaf's scan period at the time of the call.
    struct LeafCall
    {
        Call call;
        CQELLeaf* leaf;
        // Stays 0 for Activate and Deactivate; only UpdateRate fills it.
        DWORD rate = 0;
        // Lets a test compare a whole m_leafCalls vector against an expected list with EXPECT_EQ.
        bool operator==(const LeafCall& other) const
        {
            return call == other.call && leaf == other.leaf && rate == other.rate;
        }
    };

    // Both bases supply PostRequest; this override picks the recording one, so posted requests
    // land in m_posted.
    void PostRequest(CIORequest& request) override { CRecordingChannel::PostRequest(request); }
    void ActivateLeaf(CQELLeaf* leaf) override { m_leafCalls.push_back({Call::Activate, leaf, 0}); }
    // The scan period is read at the time of the call, so a later change to the leaf doesn't alter
    // what was recorded.
    void UpdateLeafRate(CQELLeaf* leaf) override { m_leafCalls.push_back({Call::UpdateRate, leaf, leaf->GetScanPeriod()}); }
    void DeactivateLeaf(CQELLeaf* leaf) override { m_leafCalls.push_back({Call::Deactivate, leaf, 0}); }
    void OnTagDueChanged(CQELTag* tag, LONGLONG previousDue) override { m_dueChanges.emplace_back(tag, previousDue); }

    std::vector<LeafCall> m_leafCalls;
    std::vector<std::pair<CQELTag*, LONGLONG>> m_dueChanges;
};
