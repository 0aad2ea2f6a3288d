// OPC Common and OPC Data Access result codes (the published values: clients compare them).
#pragma once

#include <winerror.h>

// Failure codes have the severity bit set, so FAILED is true for every OPC_E_ value; each code
// here uses facility 4, FACILITY_ITF.
#define OPC_E_INVALIDHANDLE            ((HRESULT)0xC0040001L)
#define OPC_E_BADTYPE                  ((HRESULT)0xC0040004L)
#define OPC_E_PUBLIC                   ((HRESULT)0xC0040005L)
#define OPC_E_BADRIGHTS                ((HRESULT)0xC0040006L)
#define OPC_E_UNKNOWNITEMID            ((HRESULT)0xC0040007L)
#define OPC_E_INVALIDITEMID            ((HRESULT)0xC0040008L)
#define OPC_E_INVALIDFILTER            ((HRESULT)0xC0040009L)
#define OPC_E_UNKNOWNPATH              ((HRESULT)0xC004000AL)
#define OPC_E_RANGE                    ((HRESULT)0xC004000BL)
#define OPC_E_DUPLICATENAME            ((HRESULT)0xC004000CL)
// These are success codes, so SUCCEEDED is true for them and a caller that tests only FAILED
// treats OPC_S_CLAMP, for example, as success.
#define OPC_S_UNSUPPORTEDRATE          ((HRESULT)0x0004000DL)
#define OPC_S_CLAMP                    ((HRESULT)0x0004000EL)
#define OPC_S_INUSE                    ((HRESULT)0x0004000FL)
#define OPC_E_INVALIDCONFIGFILE        ((HRESULT)0xC0040010L)
#define OPC_E_NOTFOUND                 ((HRESULT)0xC0040011L)
// OPC_E_INVALID_PID has the same value as OPC_E_INVALIDBRANCHNAME below, so a comparison with
// either one matches both.
#define OPC_E_INVALID_PID              ((HRESULT)0xC0040203L)

// OPC DA 3.0.
#define OPC_E_DEADBANDNOTSET           ((HRESULT)0xC0040400L)
// These DA 3.0 codes keep the facility-4 layout of the codes above.
#define OPC_E_DEADBANDNOTSUPPORTED     ((HRESULT)0xC0040401L)
#define OPC_E_NOBUFFERING              ((HRESULT)0xC0040402L)
#define OPC_E_INVALIDCONTINUATIONPOINT ((HRESULT)0xC0040403L)
// OPC_S_DATAQUEUEOVERFLOW is the one success code in the DA 3.0 set.
#define OPC_S_DATAQUEUEOVERFLOW        ((HRESULT)0x00040404L)
#define OPC_E_RATENOTSET               ((HRESULT)0xC0040405L)
#define OPC_E_NOTSUPPORTED             ((HRESULT)0xC0040406L)

// Alarms and Events codes that share the OPC error-text table.
#define OPC_S_ALREADYACKED             ((HRESULT)0x00040200L)
// The Alarms and Events success codes, like the OPC_S_ codes above, pass SUCCEEDED.
#define OPC_S_INVALIDBUFFERTIME        ((HRESULT)0x00040201L)
#define OPC_S_INVALIDMAXSIZE           ((HRESULT)0x00040202L)
#define OPC_S_INVALIDKEEPALIVETIME     ((HRESULT)0x00040203L)
#define OPC_E_INVALIDBRANCHNAME        ((HRESULT)0xC0040203L)
#define OPC_E_INVALIDTIME              ((HRESULT)0xC0040204L)
#define OPC_E_BUSY                     ((HRESULT)0xC0040205L)
#define OPC_E_NOINFO                   ((HRESULT)0xC0040206L)
