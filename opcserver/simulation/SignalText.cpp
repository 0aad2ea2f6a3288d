/*
 * Builds a signal's name from its kind and four parameters.
 */
#include "opcserver/simulation/SignalText.h"

CString FormatSignalName(LPCSTR kind, double a, double b, double c, double d)
{
    CString name;
    name.Format("%s(%g,%g,%g,%g)", kind, a, b, c, d);
    return name;
}
