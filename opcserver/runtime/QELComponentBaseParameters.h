// The component's own settings under its settings key: the vendor text of the OPC
// status, the adjustment of the component clock and the configuration file's path.
#pragma once

#include "foundation/mixins/Registrable.h"
#include "platform/String.h"

#include <windows.h>

inline constexpr char VendorNameValueName[] = "VendorName";
inline constexpr char CurrentTimeAdjustmentValueName[] = "CurrentTimeAdjustment";
inline constexpr char ConfigurationFileNameValueName[] = "ConfigurationFileName";
inline constexpr char DefaultVendorName[] = "Tollvik";

class CQELComponentBaseParameters : public virtual CRegistrable
{
public:
    const CString& GetVendorName() const { return m_vendorName; }
    void SetVendorName(LPCSTR name) { m_vendorName = name != nullptr ? name : ""; }
    // In 100-ns units, read as signed.
    LONG GetCurrentTimeAdjustment() const { return static_cast<LONG>(m_currentTimeAdjustment); }
    void SetCurrentTimeAdjustment(DWORD adjustment) { m_currentTimeAdjustment = adjustment; }
    const CString& GetConfigurationFileName() const { return m_configurationFileName; }
    void SetConfigurationFileName(LPCSTR name) { m_configurationFileName = name != nullptr ? name : ""; }

    // ConfigurationFileName, CurrentTimeAdjustment, VendorName; a missing value keeps
    // the field, a present string replaces it even when empty.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

private:
    CString m_vendorName = DefaultVendorName;
    DWORD m_currentTimeAdjustment = 0;
    CString m_configurationFileName;
};
