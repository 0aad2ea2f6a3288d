// One of the three status leaves under every channel branch: whether the link is up,
// the link state, and the channel's enabled switch (the one writable leaf). They keep
// the default channel name, so the component's own channel serves them.
#pragma once

#include "opcserver/runtime/QELLeaf.h"

namespace ChannelStatusLeafType
{
inline constexpr int OnLine = 1;
inline constexpr int Status = 2;
inline constexpr int Enabled = 3;
inline constexpr int First = OnLine;
inline constexpr int Last = Enabled;
} // namespace ChannelStatusLeafType

class CMBusChannelStatusLeaf : public CQELLeaf
{
public:
    // Types 1 to 3 get their name, canonical type and rights; others keep the leaf's
    // defaults and no name.
    explicit CMBusChannelStatusLeaf(int type);
    ~CMBusChannelStatusLeaf() override;

    int GetLeafType() const { return m_type; }

private:
    const int m_type;
};
