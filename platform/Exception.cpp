/*
 * Supplies the run-time class information for CException, with CObject as base.
 */
#include "platform/Exception.h"

IMPLEMENT_DYNAMIC(CException, CObject)
