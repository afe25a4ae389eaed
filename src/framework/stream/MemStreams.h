// The stream components: input and output streams over memory and files, each owning its carrier,
// announcing its creation and destruction on the debug event source and deleted by its last
// Release, and the functions through which the stream class objects
// create them.
#pragma once

#include <cstdint>
#include <string>

#include "framework/stream/BinInStreamImpl.h"
#include "framework/stream/BinOutStreamImpl.h"
#include "kep/core/ObjectDiags.h"
#include "kep/string/KEPString.h"
#include "platform/ComObject.h"

namespace KEPCore {

// An input stream over the caller's bytes (read in place; they must outlive the stream), or over
// an empty growable buffer when the data pointer is null.
class KEPBinInMemStream : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                          public BinInStreamImpl,
                          public IBinStreamBuffer,
                          public KEPObjectDiags {
 public:
  // The caller's bytes and the read position.
  HRESULT GetBuffer(std::uint8_t** data, std::int32_t* length) override;

 protected:
  KEPBinInMemStream(const void* data, std::uint32_t length);
  ~KEPBinInMemStream() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<KEPBinInMemStream, IBinInStream, IBinStreamBuffer>(); }
};

// An output stream on a growable memory buffer, or on a view of the caller's bytes (which has no
// room for writing).
class KEPBinOutMemStream : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                           public BinOutStreamImpl,
                           public IBinStreamBuffer,
                           public KEPObjectDiags {
 public:
  // The bytes written so far and the write position. The buffer freezes: later writes fail, the
  // tables written at the end among them, and the bytes stay where they are until the stream dies.
  HRESULT GetBuffer(std::uint8_t** data, std::int32_t* length) override;
  // The bytes GetBuffer would give, handed over without a copy; the buffer is then empty and
  // frozen. False for a stream on a view of the caller's bytes.
  bool TakeBytes(std::string& bytes);

 protected:
  explicit KEPBinOutMemStream(std::uint32_t initialSize);
  KEPBinOutMemStream(std::uint32_t initialSize, std::string&& storage);
  KEPBinOutMemStream(void* data, std::uint32_t length);
  ~KEPBinOutMemStream() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<KEPBinOutMemStream, IBinOutStream, IBinStreamBuffer>(); }

 private:
  explicit KEPBinOutMemStream(std::unique_ptr<MemoryBuffer> buffer);

  MemoryBuffer* mMemory = nullptr;  // the carrier when it is a growable buffer
};

// An input stream over a file, carrying an optional object registry.
class KEPIStreamBinInStream : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                              public BinInStreamImpl,
                              public KEPObjectDiags {
 protected:
  KEPIStreamBinInStream(const KEP::String& path, IObjectMap* registry);
  ~KEPIStreamBinInStream() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<KEPIStreamBinInStream, IBinInStream>(); }
};

// An output stream that replaces a file once it has finished without error. With the at-end or
// the append flag in `mode` it continues the stream the file holds (see OutputFile::Create).
class KEPIStreamBinOutStream : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                               public BinOutStreamImpl,
                               public KEPObjectDiags {
 protected:
  KEPIStreamBinOutStream(const KEP::String& path, std::ios_base::openmode mode);
  ~KEPIStreamBinOutStream() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<KEPIStreamBinOutStream, IBinOutStream>(); }
};

// The creating operations of the stream class objects. Each answers S_OK with one reference in
// `out`, or a null `out` and: the error found while the header and tables were read (0x80048203
// for a table whose framing or counts are wrong), E_FAIL for any other failure (bytes too short
// for their header, a file that cannot be opened, a header write that fails), E_OUTOFMEMORY, or
// E_POINTER for a null `out`.
HRESULT CreateInStreamOnMemory(const void* data, std::uint32_t length, IBinInStream** out);
HRESULT CreateInStreamOnFile(IObjectMap* registry, const KEP::String& path, IBinInStream** out);
HRESULT CreateOutStreamInMemory(std::uint32_t initialSize, IBinOutStream** out);
// The same on a buffer that starts from the memory of `storage` (its contents are dropped), so
// that a caller who writes again and again reuses one block; with TakeOutStreamBytes it gets the
// bytes back without a copy.
HRESULT CreateOutStreamInMemory(std::uint32_t initialSize, std::string storage, IBinOutStream** out);
// The bytes of a memory output stream on a growable buffer, as IBinStreamBuffer::GetBuffer gives
// them (the header and the data written so far, without tables), handed over without a copy. The
// stream's buffer is then empty and frozen, so its later writes fail. E_INVALIDARG (and `bytes`
// untouched) for any other stream, E_POINTER for null.
HRESULT TakeOutStreamBytes(IBinOutStream* stream, std::string& bytes);
HRESULT CreateOutStreamOnBuffer(void* data, std::uint32_t length, IBinOutStream** out);
// With the at-end or the append flag in `mode` the stream continues the one the file holds: the
// file is replaced by the old stream with the new data and merged tables when the stream finishes
// without error, and stays as it was otherwise. A file that holds something other than a
// version 9 stream is refused (E_FAIL).
HRESULT CreateOutStreamOnFile(const KEP::String& path, IBinOutStream** out,
                              std::ios_base::openmode mode = std::ios_base::out);

}  // namespace KEPCore
