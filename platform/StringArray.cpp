/*
 * Registers CStringArray's run-time class information, naming CObject as its base.
 */
#include "platform/StringArray.h"

IMPLEMENT_DYNAMIC(CStringArray, CObject)
