// Binary streams that are elements of structured storage: an input stream over a stream element
// (read whole into memory when the stream is made) and an output stream whose bytes replace the
// element's contents each time the stream syncs, and when it is released.
#pragma once

#include "framework/stream/BinStreamInterfaces.h"
#include "kep/string/KEPString.h"
#include "platform/Storage.h"

namespace KEPCore {

// Opens the stream element `name` of `storage` (which must answer IStorage) as a binary input
// stream holding `registry` (may be null). S_OK with one reference in `out`; otherwise a null
// `out` and: the storage's error for a missing element (STG_E_FILENOTFOUND) or a bad name,
// E_NOINTERFACE when `storage` is not a storage, E_FAIL when the element's bytes are not a
// binary stream (too short for their header), E_POINTER for a null `out` or `storage`.
HRESULT CreateInStreamOnStorageElement(IObjectMap* registry, IUnknown* storage, const KEP::String& name,
                                       IBinInStream** out);

// Creates (or replaces) the stream element `name` of `storage` and opens a binary output stream on
// it. The element receives the stream's bytes when the stream is released, tables included; a
// stream that failed leaves the element empty. Errors as for the input stream, plus the storage's
// STG_E_ACCESSDENIED for a storage opened for reading.
HRESULT CreateOutStreamOnStorageElement(IUnknown* storage, const KEP::String& name, IBinOutStream** out);

}  // namespace KEPCore
