/*
 * Run-time class information of the pointer list, with CObject as base.
 */
#include "platform/PtrList.h"

IMPLEMENT_DYNAMIC(CPtrList, CObject)
