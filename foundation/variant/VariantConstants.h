// Process-wide VARIANT constants, made when the process starts and cleared when it ends.
#pragma once

#include "platform/ComVariant.h"

extern const CComVariant EmptyVariant;
// VT_ERROR DISP_E_PARAMNOTFOUND: the value that stands for an omitted optional argument.
extern const CComVariant MissingArgumentVariant;
extern const CComVariant SecondEmptyVariant;
