/*
 * Registers CStringList's run-time class information, naming CObject as its base.
 */
#include "platform/StringList.h"

IMPLEMENT_DYNAMIC(CStringList, CObject)
