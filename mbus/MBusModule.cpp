/*
 * After the base initialisation, loads the module settings from MBusSettingsKey under
 * HKEY_LOCAL_MACHINE.
 */
#include "mbus/MBusModule.h"

#include "foundation/settings/Registry.h"

void CMBusModule::OnInit()
{
    CModule::OnInit();
    CRegistry settings(HKEY_LOCAL_MACHINE, MBusSettingsKey);
    Load(&settings);
}
