/*
 * Defines the process-wide VARIANT constants that the header declares.
 */
#include "foundation/variant/VariantConstants.h"

const CComVariant EmptyVariant;
const CComVariant MissingArgumentVariant(static_cast<long>(DISP_E_PARAMNOTFOUND), VT_ERROR);
const CComVariant SecondEmptyVariant;
