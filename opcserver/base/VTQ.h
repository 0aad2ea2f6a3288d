// The record in which a value travels through the server with its OPC quality and its
// timestamp: a leaf's cache, an item's last value, every IO request and response.
// The record owns its VARIANT. It has no lock: its owner's lock guards it, and records
// are copied, never shared, when they move between threads.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "platform/Object.h"

class CVTQ : public virtual CObject
{
public:
    // Cleared: VT_EMPTY, timestamp 0, quality 0 (bad, non-specific).
    CVTQ();
    // A failing VariantCopy leaves the value VT_ERROR holding the HRESULT and throws it
    // (E_OUTOFMEMORY as CMemoryException, anything else as COleException).
    CVTQ(const VARIANT& value, FILETIME timestamp, WORD quality);
    CVTQ(const CVTQ& other);
    ~CVTQ() override;

    // Value first (through a temporary, so assigning a record to itself is safe), then
    // timestamp and quality.
    void Assign(const CVTQ& other);
    CVTQ& operator=(const CVTQ& other)
    {
        Assign(other);
        return *this;
    }
    void Set(const VARIANT& value, FILETIME timestamp, WORD quality);
    // Safe when the source is the record's own value.
    void SetValue(const VARIANT& value);
    // Copies the value into dest, which is cleared first; a NULL dest takes nothing.
    void CopyValueTo(VARIANT* dest) const;

    // Returns a failed VariantClear instead of throwing; timestamp and quality then stay.
    HRESULT Clear();
    // Clears the value when the quality allows none (see QualityKeepsValue).
    HRESULT ClearValueIfBad();

    // Values by IsEqualVariant, then timestamps, then qualities.
    bool operator==(const CVTQ& other) const;
    bool operator!=(const CVTQ& other) const { return !(*this == other); }

    const VARIANT& GetValue() const;
    // The value to change in place (the write path converts it to the leaf's type).
    VARIANT& Value();
    FILETIME GetTimeStamp() const;
    WORD GetQuality() const;
    FILETIME& TimeStampRef();
    WORD& QualityRef();

private:
    FILETIME m_timeStamp;
    WORD m_quality;
    VARIANT m_value;
};
