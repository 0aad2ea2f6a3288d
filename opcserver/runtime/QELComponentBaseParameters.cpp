/*
 * Reads and writes the component's three settings through the given store, each under its fixed
 * value name; a null store raises the invalid-argument exception.
 */
#include "opcserver/runtime/QELComponentBaseParameters.h"

#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

void CQELComponentBaseParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->ReadString(ConfigurationFileNameValueName, m_configurationFileName);
    // Stored as raw DWORD bits and read back as signed, so one second back, -10000000, is kept as
    // 0xFF676980.
    store->ReadDWORD(CurrentTimeAdjustmentValueName, m_currentTimeAdjustment);
    store->ReadString(VendorNameValueName, m_vendorName);
}

void CQELComponentBaseParameters::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->WriteString(ConfigurationFileNameValueName, m_configurationFileName);
    store->WriteDWORD(CurrentTimeAdjustmentValueName, m_currentTimeAdjustment);
    store->WriteString(VendorNameValueName, m_vendorName);
}
