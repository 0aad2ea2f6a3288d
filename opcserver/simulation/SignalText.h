// The names the signal kinds build from their parameters.
#pragma once

#include "platform/String.h"

// "Kind(a,b,c,d)" with each number as %g.
CString FormatSignalName(LPCSTR kind, double a, double b, double c, double d);
