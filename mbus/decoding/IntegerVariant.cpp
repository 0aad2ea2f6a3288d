/*
 * Tags the VARIANT with the requested integer type, then stores the 64-bit number cast down to
 * that width.
 */
#include "mbus/decoding/IntegerVariant.h"

void SetIntegerVariant(VARIANT& value, VARTYPE type, std::int64_t number) noexcept
{
    V_VT(&value) = type;
    switch (type) {
    case VT_I1: V_I1(&value) = static_cast<CHAR>(number); break;
    case VT_UI1: V_UI1(&value) = static_cast<BYTE>(number); break;
    case VT_I2: V_I2(&value) = static_cast<SHORT>(number); break;
    case VT_UI2: V_UI2(&value) = static_cast<USHORT>(number); break;
    case VT_I4: V_I4(&value) = static_cast<LONG>(number); break;
    case VT_UI4: V_UI4(&value) = static_cast<ULONG>(number); break;
    case VT_I8: V_I8(&value) = number; break;
    // Every type not listed above lands here, VT_UI8 included: the 64 bits are reinterpreted as
    // unsigned, so -1 becomes 0xFFFFFFFFFFFFFFFF.
    default: V_UI8(&value) = static_cast<ULONGLONG>(number); break;
    }
}
