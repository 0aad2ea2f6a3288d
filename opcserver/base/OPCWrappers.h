// Conversion of the value record into the OPC DA 3.0 value structure.
#pragma once

#include "idl/OpcDa.h"
#include "opcserver/base/VTQ.h"

// VariantInit of the value, every other field 0 (neither quality nor time given).
void InitOPCITEMVQT(OPCITEMVQT* dest);
// Copies the value, then marks quality and timestamp as given. A failed copy is
// returned and nothing else is written.
HRESULT CopyVTQToOPCITEMVQT(OPCITEMVQT* dest, const CVTQ& source);
