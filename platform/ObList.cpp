/*
 * Run-time class information of the object-pointer list, with CObject as base.
 */
#include "platform/ObList.h"

IMPLEMENT_DYNAMIC(CObList, CObject)
