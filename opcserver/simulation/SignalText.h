// Helpers the signal kinds share: their constructed names and their computed values.
#pragma once

#include "opcserver/base/VTQ.h"
#include "platform/String.h"

// "Kind(a,b,c,d)" with each number as %g.
CString FormatSignalName(LPCSTR kind, double a, double b, double c, double d);
// The record's value becomes the number as VT_R8.
void SetComputedValue(CVTQ& vtq, double value);
