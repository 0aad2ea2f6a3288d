// Streams: size, interface marshalling within the process, and the stream formats of
// narrow texts and VARIANTs. A NULL stream (or VARIANT) raises COleException(E_FAIL).
//
// Text format: a 4-byte little-endian byte count n of the UTF-16 text with its 2-byte
// terminator (0 for a NULL text), then the text and the terminator.
#pragma once

#include "platform/ComVariant.h"
#include "platform/String.h"

#include <objbase.h>

// The largest text count a reader accepts: a count is no licence to allocate anything.
inline constexpr ULONG MaxStreamTextBytes = 0x100000;

// The position is kept, except when the seek to the end fails.
HRESULT GetStreamSize(IStream* stream, ULARGE_INTEGER* size);

// A new memory stream holding the object marshalled table-weak for this process, rewound.
// After a failed marshal the stream is still handed out for the caller to release.
HRESULT MarshalToStream(REFIID iid, IUnknown* object, IStream** stream);
HRESULT UnmarshalFromStream(IStream* stream, REFIID iid, void** object);

// Widened with the thread's ANSI code page; NULL writes the count 0 alone.
HRESULT WriteStringToStream(IStream* stream, LPCSTR text);
// Narrowed with the thread's ANSI code page. A short read, a count of 1 or an odd count,
// or a missing terminator gives E_FAIL, a count above MaxStreamTextBytes E_ACCESSDENIED;
// on failure out is unchanged and the stream is back where it was.
HRESULT ReadStringFromStream(IStream* stream, CString& out);

HRESULT WriteVariantToStream(IStream* stream, const CComVariant* value);
// Takes the type the stream holds; a stored object gives E_ACCESSDENIED (no class is
// allowed to be created from a stream).
HRESULT ReadVariantFromStream(IStream* stream, CComVariant* value);
