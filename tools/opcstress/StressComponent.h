// The component of the stress run: a small fixed tree of leaves on the component's own
// channel and on a second scanning channel, all of them slow for a few milliseconds on
// the device, plus (in the wide mix) one whose channel does not exist.
#pragma once

#include "opcserver/runtime/QELComponent.h"

#include <string>
#include <vector>

inline constexpr char StressVendor[] = "QELStressVendor";
inline constexpr char StressChannelName[] = "Stress";

class CStressComponent : public CQELComponent
{
public:
    // The server name keys the component's settings: each run gets its own.
    CStressComponent(LPCSTR serverName, bool withBrokenLeaf);

    bool ReadConfigurationFile(CString path) override;
    void AddOwnChannel() override;

    // The item IDs a client may add (a few of them unknown or refused on purpose).
    const std::vector<std::wstring>& GetItemIDs() const { return m_itemIDs; }

private:
    bool m_withBrokenLeaf;
    std::vector<std::wstring> m_itemIDs;
};
