/*
 * Defines the standard rows as a static array and keeps the live table as a map from property ID
 * to a heap CQELProperty that the table owns. Add builds a row and replaces any row with that ID.
 * Lookup hands out the map's pointer without giving up ownership. RemoveAll, which the destructor
 * also runs, deletes every row before clearing the map.
 */
#include "opcserver/runtime/QELPropertyTable.h"

#include "idl/OpcDa.h"
#include "opcserver/runtime/QELProperty.h"
#include "opcserver/runtime/VendorPropertyIDs.h"

// Fields follow CQELPropertyRow: ID, description, VARTYPE, short name; the OPC IDs come from the
// OPC DA header, the last ten from VendorPropertyIDs.h.
const CQELPropertyRow CQELPropertyTable::StandardRows[] = {
    {OPC_PROPERTY_DATATYPE, "Item Canonical Data Type", VT_I2, "DataType"},
    // The value's own type varies: the table says VT_EMPTY.
    {OPC_PROPERTY_VALUE, "Item Value", VT_EMPTY, "Value"},
    {OPC_PROPERTY_QUALITY, "Item Quality", VT_I2, "Quality"},
    {OPC_PROPERTY_TIMESTAMP, "Item Timestamp", VT_DATE, "Timestamp"},
    {OPC_PROPERTY_ACCESS_RIGHTS, "Item Access Rights", VT_I4, "AccessRights"},
    {OPC_PROPERTY_SCAN_RATE, "Server Scan Rate", VT_R4, "ScanRate"},
    {OPC_PROPERTY_EU_TYPE, "Item EU Type", VT_I4, "EUType"},
    {OPC_PROPERTY_EU_INFO, "Item EU Info", VT_ARRAY | VT_BSTR, "EUInfo"},
    {OPC_PROPERTY_EU_UNITS, "EU Units", VT_BSTR, "EUUnits"},
    {OPC_PROPERTY_DESCRIPTION, "Item Description", VT_BSTR, "Description"},
    {OPC_PROPERTY_HIGH_EU, "High EU", VT_R8, "HighEU"},
    {OPC_PROPERTY_LOW_EU, "Low EU", VT_R8, "LowEU"},
    {OPC_PROPERTY_HIGH_IR, "High Instrument Range", VT_R8, "HighIR"},
    {OPC_PROPERTY_LOW_IR, "Low Instrument Range", VT_R8, "LowIR"},
    {OPC_PROPERTY_CLOSE_LABEL, "Contact Close Label", VT_BSTR, "CloseLabel"},
    {OPC_PROPERTY_OPEN_LABEL, "Contact Open Label", VT_BSTR, "OpenLabel"},
    {OPC_PROPERTY_TIMEZONE, "Item Timezone", VT_I4, "TimeZone"},
    {OPC_PROPERTY_DEFAULT_DISPLAY, "Default Display", VT_BSTR, "DefDisplay"},
    {OPC_PROPERTY_CURRENT_FG_COLOR, "Current Foreground Color", VT_I4, "FgColor"},
    {OPC_PROPERTY_CURRENT_BG_COLOR, "Current background Color", VT_I4, "BkColor"},
    {OPC_PROPERTY_CURRENT_BLINK, "Current Blink", VT_BOOL, "Blink"},
    {OPC_PROPERTY_BMP_FILE, "BMP File", VT_BSTR, "BMPFile"},
    {OPC_PROPERTY_SOUND_FILE, "Sound File", VT_BSTR, "SoundFile"},
    {OPC_PROPERTY_HTML_FILE, "HTML File", VT_BSTR, "HTMLFile"},
    {OPC_PROPERTY_AVI_FILE, "AVI File", VT_BSTR, "AVIFile"},
    {OPC_PROPERTY_CONDITION_STATUS, "Condition Status", VT_BSTR, "CondStatus"},
    {OPC_PROPERTY_ALARM_QUICK_HELP, "Alarm Quick Help", VT_BSTR, "AlQuickHelp"},
    {OPC_PROPERTY_ALARM_AREA_LIST, "Alarm Area List", VT_ARRAY | VT_BSTR, "AlAreaList"},
    {OPC_PROPERTY_PRIMARY_ALARM_AREA, "Alarm Primary Area", VT_BSTR, "AlPrimArea"},
    {OPC_PROPERTY_CONDITION_LOGIC, "Condition Logic", VT_BSTR, "CondLogic"},
    {OPC_PROPERTY_LIMIT_EXCEEDED, "Limit Exceeded", VT_BSTR, "LimExceeded"},
    {OPC_PROPERTY_DEADBAND, "Deadband", VT_R8, "Deadband"},
    {OPC_PROPERTY_HIHI_LIMIT, "HiHi Limit", VT_R8, "HiHiLimit"},
    {OPC_PROPERTY_HI_LIMIT, "Hi Limit", VT_R8, "HiLimit"},
    {OPC_PROPERTY_LO_LIMIT, "Lo Limit", VT_R8, "LoLimit"},
    {OPC_PROPERTY_LOLO_LIMIT, "LoLo Limit", VT_R8, "LoLoLimit"},
    {OPC_PROPERTY_CHANGE_RATE_LIMIT, "Rate of Change Limit", VT_R8, "ROCLimit"},
    {OPC_PROPERTY_DEVIATION_LIMIT, "Deviation Limit", VT_R8, "DevLimit"},
    {PropertyIdItemID, "Item ID", VT_BSTR, "ItemID"},
    {PropertyIdItemName, "Item Name", VT_BSTR, "Name"},
    {PropertyIdUsageCount, "Tag Usage Count", VT_I4, "UsageCnt"},
    {PropertyIdDataTypeText, "Data Type as String", VT_BSTR, "DataTypeStr"},
    {PropertyIdValueText, "Value as String", VT_BSTR, "ValueStr"},
    {PropertyIdQualityText, "Quality as String", VT_BSTR, "QualityStr"},
    {PropertyIdTimeStampText, "Timestamp as String", VT_BSTR, "TimeStampStr"},
    {PropertyIdAccessRightsText, "Access Rights as String", VT_BSTR, "AccessRightsStr"},
    {PropertyIdVisible, "Visible", VT_BOOL, "Visible"},
    {PropertyIdAddable, "Addable", VT_BOOL, "Addable"},
};

// Computed from the array, so it follows any edit of the rows; with the rows above it is 48.
const size_t CQELPropertyTable::StandardRowCount = sizeof(StandardRows) / sizeof(StandardRows[0]);

void CQELPropertyTable::Add(DWORD id, LPCSTR description, VARTYPE dataType, LPCSTR name)
{
    // The row is built before the old one is looked up, so a throw from the constructor leaves the
    // table unchanged.
    auto* property = new CQELProperty(id, description, dataType, name);
    CQELProperty* old = nullptr;
    // Lookup fills old only when the ID is present; the old row is deleted and SetAt then
    // overwrites its slot, so a duplicate ID leaks nothing and the count stays the same.
    if (m_rows.Lookup(id, old))
        delete old;
    m_rows.SetAt(id, property);
}

// The pointer stays owned by the table and is valid only until that ID is added again or RemoveAll
// runs.
bool CQELPropertyTable::Lookup(DWORD id, CQELProperty*& property) const
{
    return m_rows.Lookup(id, property) != FALSE;
}

void CQELPropertyTable::RemoveAll()
{
    // Rows are deleted during the map's own walk; the map is cleared only afterwards, because
    // GetNextAssoc needs the entries in place.
    POSITION position = m_rows.GetStartPosition();
    while (position != nullptr)
    {
        DWORD id = 0;
        CQELProperty* property = nullptr;
        m_rows.GetNextAssoc(position, id, property);
        delete property;
    }
    m_rows.RemoveAll();
}
