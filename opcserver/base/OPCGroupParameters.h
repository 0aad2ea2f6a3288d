// The client-settable parameters of a group. Assignment copies field by field and runs
// a change hook, with the previous value, for each field that really changed. Load and
// Save through the settings store write the fields directly, without hooks.
#pragma once

#include <windows.h>

#include "foundation/mixins/Registrable.h"
#include "foundation/mixins/Resetable.h"

inline constexpr char GroupLcidValueName[] = "LCID";
inline constexpr char GroupRequestedUpdateRateValueName[] = "RequestedUpdateRate";
inline constexpr char GroupPercentDeadbandValueName[] = "PercentDeadband";

class COPCGroupParameters : public virtual CResetable, public virtual CRegistrable
{
public:
    COPCGroupParameters() = default;
    COPCGroupParameters(const COPCGroupParameters& other);
    ~COPCGroupParameters() override = default;

    // Deadband first (a NaN always counts as a change), then LCID, then update rate.
    COPCGroupParameters& operator=(const COPCGroupParameters& other);
    // The deadbands compare as floats (a NaN is never equal).
    bool operator==(const COPCGroupParameters& other) const;
    bool operator!=(const COPCGroupParameters& other) const { return !(*this == other); }

    DWORD GetLCID() const { return m_lcid; }
    DWORD GetRequestedUpdateRate() const { return m_requestedUpdateRate; }
    float GetPercentDeadband() const { return m_percentDeadband; }
    // Each runs its hook when the value changes.
    void SetLCID(DWORD lcid);
    void SetRequestedUpdateRate(DWORD rate);
    void SetPercentDeadband(float deadband);

    // The deadband is read as text and taken only when the text is not empty; the
    // numbers keep their value when the store has none.
    void Load(CAbstractRegistry* store) override;
    // The deadband as text with 12 significant digits (10 gives "10.").
    void Save(CAbstractRegistry* store) override;
    // All fields 0, without hooks.
    void Reset() override;

protected:
    virtual void OnLCIDChanged(DWORD /*previous*/) {}
    virtual void OnRequestedUpdateRateChanged(DWORD /*previous*/) {}
    virtual void OnPercentDeadbandChanged(float /*previous*/) {}

private:
    DWORD m_lcid = 0;
    DWORD m_requestedUpdateRate = 0;
    float m_percentDeadband = 0.0f;
};
