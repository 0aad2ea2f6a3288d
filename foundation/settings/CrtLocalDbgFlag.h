// The run-time library's local debug flag set: holds nothing and changes nothing here.
#pragma once

#include "platform/Object.h"

class CCrtLocalDbgFlag : public CObject
{
};
