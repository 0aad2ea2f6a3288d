/*
 * Puts a computed number into a VTQ's value as a VT_R8 double.
 */
#include "opcserver/simulation/ComputedValue.h"

void SetComputedValue(CVTQ& vtq, double value)
{
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_R8;
    number.dblVal = value;
    vtq.SetValue(number);
}
