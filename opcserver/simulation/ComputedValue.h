// How a signal kind that computes a number hands it out: as the record's VT_R8 value.
#pragma once

#include "opcserver/base/VTQ.h"

// The record's value becomes the number as VT_R8.
void SetComputedValue(CVTQ& vtq, double value);
