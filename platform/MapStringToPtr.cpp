/*
 * Run-time class information of the text-to-pointer map, with CObject as base.
 */
#include "platform/MapStringToPtr.h"

IMPLEMENT_DYNAMIC(CMapStringToPtr, CObject)
