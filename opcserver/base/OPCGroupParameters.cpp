/*
 * Implements the group parameters. Each setter returns early on an equal value; otherwise it
 * stores the value and then calls its hook with the old one. Assignment chains the three setters,
 * equality compares all three fields exactly, and Load and Save move the fields through the store,
 * with the deadband kept as text that FormatDeadband produces and atof reads back.
 */
#include "opcserver/base/OPCGroupParameters.h"

#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"
#include "platform/String.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The %g rules with 12 significant digits, where a value without a fraction keeps its
// decimal point (10 gives "10.", 1e20 gives "1.e+20"), as the store has always held it.
CString FormatDeadband(float deadband)
{
    // 64 bytes is ample, since "%.12g" of a double is at most about 20 characters.
    char text[64];
    // The float is widened to double and printed with 12 digits, more than a float holds, so 0.1f
    // is written as "0.10000000149".
    std::snprintf(text, sizeof(text), "%.12g", static_cast<double>(deadband));
    if (std::strpbrk(text, ".ni") == nullptr) // no point yet, and not inf or nan
    {
        char* exponent = std::strchr(text, 'e');
        const size_t mantissa = exponent != nullptr ? static_cast<size_t>(exponent - text) : std::strlen(text);
        // Shifts the exponent and the terminator right by one to make room. For "10": mantissa is
        // 2, one byte (the terminator) moves to index 3, and index 2 becomes '.', giving "10.".
        // For "1e+20": mantissa is 1, "e+20" and the terminator move, giving "1.e+20".
        std::memmove(text + mantissa + 1, text + mantissa, std::strlen(text) - mantissa + 1);
        text[mantissa] = '.';
    }
    return CString(text);
}
} // namespace

// Copies the bases and the fields directly, so no hook runs while copying.
COPCGroupParameters::COPCGroupParameters(const COPCGroupParameters& other)
    : CObject(other), CResetable(other), CRegistrable(other), m_lcid(other.m_lcid),
      m_requestedUpdateRate(other.m_requestedUpdateRate), m_percentDeadband(other.m_percentDeadband)
{
}

// The order of the setters fixes the order in which the hooks run: deadband, then LCID, then
// update rate.
COPCGroupParameters& COPCGroupParameters::operator=(const COPCGroupParameters& other)
{
    SetPercentDeadband(other.m_percentDeadband);
    SetLCID(other.m_lcid);
    SetRequestedUpdateRate(other.m_requestedUpdateRate);
    return *this;
}

bool COPCGroupParameters::operator==(const COPCGroupParameters& other) const
{
    return m_percentDeadband == other.m_percentDeadband && m_lcid == other.m_lcid &&
           m_requestedUpdateRate == other.m_requestedUpdateRate;
}

void COPCGroupParameters::SetLCID(DWORD lcid)
{
    if (lcid == m_lcid)
        return;
    const DWORD previous = m_lcid;
    m_lcid = lcid;
    OnLCIDChanged(previous);
}

void COPCGroupParameters::SetRequestedUpdateRate(DWORD rate)
{
    if (rate == m_requestedUpdateRate)
        return;
    const DWORD previous = m_requestedUpdateRate;
    m_requestedUpdateRate = rate;
    OnRequestedUpdateRateChanged(previous);
}

void COPCGroupParameters::SetPercentDeadband(float deadband)
{
    if (deadband == m_percentDeadband) // a NaN never compares equal, so it always counts
        return;
    const float previous = m_percentDeadband;
    m_percentDeadband = deadband;
    OnPercentDeadbandChanged(previous);
}

void COPCGroupParameters::Load(CAbstractRegistry* store)
{
    // A null store raises instead of being read.
    EnsureArgument(store != nullptr);
    CString deadband;
    store->ReadString(GroupPercentDeadbandValueName, deadband);
    // An empty text keeps the current deadband; a text atof cannot parse gives 0. The saved form
    // "10." reads back as 10.
    if (!deadband.IsEmpty())
        m_percentDeadband = static_cast<float>(std::atof(deadband));
    // The store writes straight into the members, so no hook runs.
    store->ReadDWORD(GroupLcidValueName, m_lcid);
    store->ReadDWORD(GroupRequestedUpdateRateValueName, m_requestedUpdateRate);
}

void COPCGroupParameters::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    // Written in the same field order as Load reads.
    store->WriteString(GroupPercentDeadbandValueName, FormatDeadband(m_percentDeadband));
    store->WriteDWORD(GroupLcidValueName, m_lcid);
    store->WriteDWORD(GroupRequestedUpdateRateValueName, m_requestedUpdateRate);
}

void COPCGroupParameters::Reset()
{
    m_lcid = 0;
    m_requestedUpdateRate = 0;
    m_percentDeadband = 0.0f;
}
