/*
 * Run-time class information of the text-to-text map, with CObject as base.
 */
#include "platform/MapStringToString.h"

IMPLEMENT_DYNAMIC(CMapStringToString, CObject)
