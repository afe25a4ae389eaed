// Structured storage: compound files in the OLE2 format, read and written through libgsf, behind
// IStorage and IStream shaped interfaces. A file is read whole into memory when it is opened; a
// storage opened for writing is written whole to a temporary file beside its file and renamed
// into place when it is committed or when its last reference goes.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Com.h"

// Access and sharing flags of StgOpenStorage, StgCreateDocfile and the element operations. The
// sharing flags are accepted and not enforced: the program is the only user of its documents.
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_CREATE = 0x00001000;

inline constexpr HRESULT STG_E_PATHNOTFOUND = static_cast<HRESULT>(0x80030003u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);
inline constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
inline constexpr HRESULT STG_E_INVALIDNAME = static_cast<HRESULT>(0x800300FCu);
inline constexpr HRESULT STG_E_INVALIDFLAG = static_cast<HRESULT>(0x800300FFu);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109u);
inline constexpr HRESULT STG_E_DOCFILETOOLARGE = static_cast<HRESULT>(0x80030111u);

// Origins of IStream::Seek.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// Element kinds of IStorage::GetElementKind.
inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;

// A stream element: bytes with a seek pointer of its own. A stream of a storage opened for reading
// refuses writes with STG_E_ACCESSDENIED.
struct IStream : IUnknown {
  // {0000000C-0000-0000-C000-000000000046}
  static constexpr IID kIid{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

  // Copies up to `count` bytes from the seek pointer; `read` (may be null) gets how many. S_OK,
  // also at the end of the stream (then fewer bytes, possibly none).
  virtual HRESULT Read(void* data, ULONG count, ULONG* read) = 0;
  // Writes `count` bytes at the seek pointer, growing the stream as needed.
  virtual HRESULT Write(const void* data, ULONG count, ULONG* written) = 0;
  // Moves the seek pointer; a position before the start answers STG_E_INVALIDPARAMETER.
  // `position` (may be null) gets the new position.
  virtual HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* position) = 0;
  // Cuts or grows (with zero bytes) the stream to `size` bytes.
  virtual HRESULT SetSize(std::uint64_t size) = 0;

 protected:
  ~IStream() = default;
};

// A storage element: named streams and child storages. Names are 1 to 31 UTF-16 units without
// '/', '\\', ':' or '!' (STG_E_INVALIDNAME otherwise); they compare ignoring ASCII letter case.
struct IStorage : IUnknown {
  // {0000000B-0000-0000-C000-000000000046}
  static constexpr IID kIid{0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

  // A new empty stream. An element of that name answers STG_E_FILEALREADYEXISTS unless `mode` has
  // STGM_CREATE, which replaces it. STG_E_ACCESSDENIED on a storage opened for reading.
  virtual HRESULT CreateStream(const WCHAR* name, DWORD mode, IStream** out) = 0;
  // The stream of that name; STG_E_FILENOTFOUND when there is none. Writable only when both the
  // storage and `mode` allow writing.
  virtual HRESULT OpenStream(const WCHAR* name, DWORD mode, IStream** out) = 0;
  // A new empty child storage, with the same rules as CreateStream.
  virtual HRESULT CreateStorage(const WCHAR* name, DWORD mode, IStorage** out) = 0;
  // The child storage of that name; STG_E_FILENOTFOUND when there is none.
  virtual HRESULT OpenStorage(const WCHAR* name, DWORD mode, IStorage** out) = 0;
  // Removes an element; STG_E_FILENOTFOUND when there is none.
  virtual HRESULT DestroyElement(const WCHAR* name) = 0;
  // STGTY_STORAGE or STGTY_STREAM in `kind`; STG_E_FILENOTFOUND when there is no such element.
  virtual HRESULT GetElementKind(const WCHAR* name, DWORD* kind) = 0;
  // Writes the whole file now (whichever storage of the file it is called on): S_OK, or
  // STG_E_WRITEFAULT when the file could not be replaced (the old file is then unchanged).
  // A file opened for reading answers S_OK and writes nothing.
  virtual HRESULT Commit(DWORD flags) = 0;
  // Drops the changes made since the last commit (or since the file was opened or created): they
  // are not written, and the file keeps what it holds. The storages stay usable; a later change
  // makes the whole tree, as it then is, due for writing again.
  virtual HRESULT Revert() = 0;

 protected:
  ~IStorage() = default;
};

// Creates a compound file. A new file is written (empty) at once. With STGM_CREATE an existing file
// is replaced when the storage is committed or released, so that a save that fails before then
// (and reverts) leaves the old file as it was; without STGM_CREATE an existing file answers
// STG_E_FILEALREADYEXISTS. `mode` must ask for
// writing (STG_E_INVALIDFLAG otherwise). STG_E_PATHNOTFOUND when the folder is missing, and
// STG_E_WRITEFAULT when the file cannot be written.
HRESULT StgCreateDocfile(const WCHAR* path, DWORD mode, DWORD reserved, IStorage** out);

// Opens a compound file, reading it whole into memory. STG_E_FILENOTFOUND when the file (or a
// folder on its path) does not exist; STG_E_ACCESSDENIED when it cannot be read or is not a regular
// file (a folder, device, pipe or socket is refused before anything is read, so opening never
// blocks); STG_E_DOCFILETOOLARGE when it holds more than rw::kMaxCompoundFileBytes (refused before it
// is read, or once it grows past that while it is read); STG_E_INVALIDHEADER when it is not a compound
// file; STG_E_DOCFILECORRUPT when it is one but is truncated or damaged (nothing is kept then).
// `priority`, `exclude` and `reserved` are accepted and ignored; pass null and 0.
HRESULT StgOpenStorage(const WCHAR* path, IStorage* priority, DWORD mode, WCHAR** exclude, DWORD reserved,
                       IStorage** out);

namespace rw {
// The largest compound file that is opened: the most a file of 512-byte sectors (the kind this
// layer writes) can hold, and a bound on what opening a file reads into memory.
inline constexpr std::uint64_t kMaxCompoundFileBytes = 0x7FFFFFFF;

// A read-only storage over the bytes of a compound file (copied); the errors of StgOpenStorage for
// bytes that are not a sound compound file.
HRESULT OpenStorageOnBytes(std::string_view bytes, IStorage** out);
}  // namespace rw
