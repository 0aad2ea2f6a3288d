/*
 * Run-time class information of the pointer array, with CObject as base.
 */
#include "platform/PtrArray.h"

IMPLEMENT_DYNAMIC(CPtrArray, CObject)
