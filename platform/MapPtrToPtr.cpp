/*
 * Run-time class information of the pointer-to-pointer map, with CObject as base.
 */
#include "platform/MapPtrToPtr.h"

IMPLEMENT_DYNAMIC(CMapPtrToPtr, CObject)
