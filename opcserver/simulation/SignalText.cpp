#include "opcserver/simulation/SignalText.h"

CString FormatSignalName(LPCSTR kind, double a, double b, double c, double d)
{
    CString name;
    name.Format("%s(%g,%g,%g,%g)", kind, a, b, c, d);
    return name;
}

void SetComputedValue(CVTQ& vtq, double value)
{
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_R8;
    number.dblVal = value;
    vtq.SetValue(number);
}
