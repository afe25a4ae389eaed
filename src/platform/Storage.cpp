// Compound files through libgsf: the whole file lives in memory as a tree of storages and streams,
// read at open and written whole at commit or at the last release.
#include "platform/Storage.h"

#include <gsf/gsf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/ComObject.h"
#include "platform/FileRead.h"
#include "platform/Text.h"

namespace {

// The first eight bytes of every compound file.
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Longest element name of the format, in UTF-16 units.
constexpr std::size_t kMaxNameLength = 31;
// Storages nested deeper than this are taken for a damaged directory.
constexpr int kMaxDepth = 64;

// One element of the tree: a storage uses only `children`, a stream uses only `bytes`. Nodes are
// shared, so a stream object and the tree see the same bytes.
struct Node {
  explicit Node(bool storage) : isStorage(storage) {}
  bool isStorage;
  std::string bytes;                                                       // a stream's contents
  std::vector<std::pair<std::u16string, std::shared_ptr<Node>>> children;  // a storage's elements, in order
};

// Compares case-insensitively for ASCII letters only; names of different lengths never match,
// because the four-iterator std::equal compares lengths.
bool SameName(std::u16string_view a, std::u16string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
    return rw::text::ToUpperAscii(x) == rw::text::ToUpperAscii(y);
  });
}

// Turns a caller's name into text, or nothing when it is null, empty, longer than 31 units, or
// contains '/', '\\', ':' or '!'; for example, u"a/b" is refused.
std::optional<std::u16string> ValidName(const WCHAR* name) {
  if (name == nullptr) return std::nullopt;
  std::u16string text(name, rw::text::StrLenUTF16(name));
  if (text.empty() || text.size() > kMaxNameLength) return std::nullopt;
  if (text.find_first_of(u"/\\:!") != std::u16string::npos) return std::nullopt;
  return text;
}

// Either write flag counts, so STGM_READWRITE and STGM_WRITE both ask for writing.
bool AsksForWriting(DWORD mode) { return (mode & (STGM_WRITE | STGM_READWRITE)) != 0; }

// Runs the libgsf setup once per process, whichever thread arrives first; every load and save
// calls it before using libgsf.
void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // A damaged file is reported to the caller as an HRESULT; libgsf's own complaints about it
    // would only clutter the program's error output.
    for (const char* domain : {"libgsf", "libgsf:msole"}) {
      // The handler drops every level in the mask except G_LOG_LEVEL_ERROR, which keeps its
      // default handling.
      g_log_set_handler(
          domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR),
          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    }
  });
}

// Owns one GObject reference.
template <class T>
struct GObjectRef {
  // Takes over a reference the caller already owns and releases it on scope exit; a null pointer
  // is allowed and is not released.
  explicit GObjectRef(T* object = nullptr) : ptr(object) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (ptr != nullptr) g_object_unref(ptr);
  }
  T* ptr;
};

// Frees a GError that libgsf filled in; it stays null when no error was reported.
struct GErrorHolder {
  ~GErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
  GError* error = nullptr;
};

// One compound file: its tree and where it goes. Storages and streams of the file share it; the
// last one to go writes it when it changed.
class CompoundFile {
 public:
  // A new file starts with an empty root storage, which Load replaces only when the whole tree was
  // read.
  CompoundFile(std::string path, bool writable)
      : mPath(std::move(path)), mWritable(writable), mRoot(std::make_shared<Node>(true)) {}
  // Runs when the last StorageImpl or StreamImpl holding the shared_ptr goes away; the HRESULT of
  // this Save is dropped, so a caller that needs the outcome of the write calls Commit.
  ~CompoundFile() {
    if (mDirty) Save();
  }
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  const std::shared_ptr<Node>& Root() const { return mRoot; }
  bool Writable() const { return mWritable; }
  // Called by every change to the tree, so that the last release writes the file.
  void MarkChanged() { mDirty = true; }
  void DropChanges() { mDirty = false; }

  // Writes the tree as a compound file in place of the file.
  HRESULT Save();
  // Reads the compound file in `bytes` into the tree.
  HRESULT Load(std::string_view bytes);

 private:
  std::string mPath;
  bool mWritable;
  bool mDirty = false;
  std::shared_ptr<Node> mRoot;
};

// Reads the elements of `dir` into `node`. `budget` is what the file's size leaves: the streams of
// a sound file together never hold more bytes than the file, so a directory that claims more is
// damaged.
bool ReadChildren(GsfInfile* dir, Node& node, std::uint64_t& budget, int depth) {
  // Depth counts nested storages from the root at 0; deeper than kMaxDepth fails the whole load,
  // which bounds the recursion.
  if (depth > kMaxDepth) return false;
  const int count = gsf_infile_num_children(dir);
  for (int i = 0; i < count; ++i) {
    GErrorHolder error;
    GObjectRef<GsfInput> child(gsf_infile_child_by_index(dir, i));
    if (child.ptr == nullptr) return false;
    const char* rawName = gsf_input_name(child.ptr);
    std::optional<std::u16string> name = rawName != nullptr ? rw::text::DecodeUtf8(rawName) : std::nullopt;
    if (!name || name->empty() || name->size() > kMaxNameLength) return false;
    // A child is a storage only when it is an infile and reports a child count of 0 or more; a
    // child that reports a negative count is read as a stream.
    const bool isStorage = GSF_IS_INFILE(child.ptr) && gsf_infile_num_children(GSF_INFILE(child.ptr)) >= 0;
    auto element = std::make_shared<Node>(isStorage);
    if (isStorage) {
      if (!ReadChildren(GSF_INFILE(child.ptr), *element, budget, depth + 1)) return false;
    } else {
      const gsf_off_t size = gsf_input_size(child.ptr);
      // Each stream's size is taken from the budget before it is allocated: in a 1000-byte file,
      // streams claiming 600 and then 500 bytes fail on the second.
      if (size < 0 || static_cast<std::uint64_t>(size) > budget) return false;
      budget -= static_cast<std::uint64_t>(size);
      element->bytes.resize(static_cast<std::size_t>(size));
      // A short or failed read fails the whole load; an empty stream skips the read and keeps its
      // 0 bytes.
      if (size > 0 && gsf_input_read(child.ptr, static_cast<std::size_t>(size),
                                     reinterpret_cast<guint8*>(element->bytes.data())) == nullptr) {
        return false;
      }
    }
    // Elements keep the directory's order, and each name moves into the tree only once it has been
    // fully read.
    node.children.emplace_back(std::move(*name), std::move(element));
  }
  return true;
}

HRESULT CompoundFile::Load(std::string_view bytes) {
  // The signature is checked before libgsf sees the bytes, so data that is not a compound file
  // gives STG_E_INVALIDHEADER rather than a corruption code.
  if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) {
    return STG_E_INVALIDHEADER;
  }
  InitGsf();
  // With FALSE, libgsf does not take ownership of the buffer; `bytes` outlives `input` here, and
  // each stream's bytes are copied into the tree.
  GObjectRef<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                                  static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (input.ptr == nullptr) return E_OUTOFMEMORY;
  GErrorHolder error;
  GObjectRef<GsfInfile> ole(gsf_infile_msole_new(input.ptr, &error.error));
  if (ole.ptr == nullptr) return STG_E_DOCFILECORRUPT;
  // The budget starts at the file's own size (see ReadChildren).
  std::uint64_t budget = bytes.size();
  auto root = std::make_shared<Node>(true);
  if (!ReadChildren(ole.ptr, *root, budget, 0)) return STG_E_DOCFILECORRUPT;
  // The tree is built aside and swapped in only on success, so a failed load leaves the previous
  // root untouched.
  mRoot = std::move(root);
  return S_OK;
}

// Writes the elements in their stored order, recursing into storages; UTF-16 names are turned into
// the UTF-8 that libgsf takes.
bool WriteChildren(GsfOutfile* dir, const Node& node) {
  for (const auto& [name, element] : node.children) {
    const std::string utf8 = rw::text::EncodeUtf8(name);
    GObjectRef<GsfOutput> child(gsf_outfile_new_child(dir, utf8.c_str(), element->isStorage));
    if (child.ptr == nullptr) return false;
    // An empty stream is counted as written without calling gsf_output_write.
    bool ok = element->isStorage
                  ? WriteChildren(GSF_OUTFILE(child.ptr), *element)
                  : element->bytes.empty() ||
                        gsf_output_write(child.ptr, element->bytes.size(),
                                         reinterpret_cast<const guint8*>(element->bytes.data()));
    // The close comes first in the expression, so each child is closed even when writing it
    // failed.
    ok = gsf_output_close(child.ptr) && ok;
    if (!ok) return false;
  }
  return true;
}

// True when the folder part of `path` is an existing directory: "/tmp/a.doc" checks "/tmp",
// "/a.doc" checks "/", and a bare "a.doc" counts as present.
bool FolderExists(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  struct stat status {};
  return ::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

HRESULT CompoundFile::Save() {
  // The flag is cleared before any attempt, so the destructor does not write again after this
  // call, whether it succeeds or not.
  mDirty = false;
  // A read-only file, including one opened on bytes, is never written; that answers S_OK.
  if (!mWritable) return S_OK;
  InitGsf();
  GObjectRef<GsfOutput> memory(gsf_output_memory_new());
  if (memory.ptr == nullptr) return E_OUTOFMEMORY;
  bool ok;
  {
    // The compound-file writer lives only inside this block: it is closed, which completes its
    // output into `memory`, and released before the bytes are taken.
    GObjectRef<GsfOutfile> ole(gsf_outfile_msole_new(memory.ptr));
    if (ole.ptr == nullptr) return E_OUTOFMEMORY;
    ok = WriteChildren(ole.ptr, *mRoot);
    ok = gsf_output_close(GSF_OUTPUT(ole.ptr)) && ok;
  }
  // Any element that failed, or a failed final close, means no file is written.
  if (!ok) return STG_E_WRITEFAULT;
  const gsf_off_t size = gsf_output_size(memory.ptr);
  const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory.ptr));
  if (size < 0 || (size > 0 && data == nullptr)) return STG_E_WRITEFAULT;
  std::string error;
  // The whole image goes to disk through WriteFileAtomically; the path is written only when the
  // complete tree was produced in memory.
  if (sys::WriteFileAtomically(
          mPath, std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)),
          error)) {
    return S_OK;
  }
  // A failed write is told apart by whether the folder exists: a missing folder gives
  // STG_E_PATHNOTFOUND, anything else STG_E_WRITEFAULT.
  return FolderExists(mPath) ? STG_E_WRITEFAULT : STG_E_PATHNOTFOUND;
}

// A stream over one node's bytes with its own position, starting at 0; each stream object moves on
// its own, even over the same node.
class StreamImpl : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IStream {
 public:
  HRESULT Read(void* data, ULONG count, ULONG* read) override {
    if (read != nullptr) *read = 0;
    if (data == nullptr && count > 0) return STG_E_INVALIDPOINTER;
    const std::string& bytes = mNode->bytes;
    // The position may lie past the end after Seek or SetSize; nothing is then available, and the
    // read copies 0 bytes and still answers S_OK.
    const std::uint64_t available = mPosition < bytes.size() ? bytes.size() - mPosition : 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, available));
    if (n > 0) std::memcpy(data, bytes.data() + mPosition, n);
    mPosition += n;
    if (read != nullptr) *read = static_cast<ULONG>(n);
    return S_OK;
  }

  // Writes at the current position, growing the stream as needed, and marks the file changed only
  // when it succeeds.
  HRESULT Write(const void* data, ULONG count, ULONG* written) override {
    if (written != nullptr) *written = 0;
    if (!mWritable) return STG_E_ACCESSDENIED;
    if (data == nullptr && count > 0) return STG_E_INVALIDPOINTER;
    std::string& bytes = mNode->bytes;
    // Computed in 64 bits, so a position set far out by Seek plus a ULONG count still fits and is
    // measured against max_size.
    const std::uint64_t end = mPosition + count;
    if (end > bytes.max_size()) return E_OUTOFMEMORY;
    try {
      // Writing past the end fills the gap with zeros: at position 10 of a 4-byte stream, writing
      // 2 bytes makes it 12 bytes long, with bytes 4 to 9 set to 0.
      if (end > bytes.size()) bytes.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (count > 0) std::memcpy(bytes.data() + mPosition, data, count);
    mPosition = end;
    mFile->MarkChanged();
    if (written != nullptr) *written = count;
    return S_OK;
  }

  // The new position is computed from the chosen origin plus a signed move; the stream's size is
  // not changed.
  HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* position) override {
    std::int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<std::int64_t>(mPosition);
        break;
      case STREAM_SEEK_END:
        base = static_cast<std::int64_t>(mNode->bytes.size());
        break;
      default:
        return STG_E_INVALIDFLAG;
    }
    // Refuses a position below 0 and an addition that would overflow int64: on a 10-byte stream,
    // SEEK_END with -3 gives 7, and with -11 gives STG_E_INVALIDPARAMETER.
    if ((move < 0 && base + move < 0) ||
        (move > 0 && base > std::numeric_limits<std::int64_t>::max() - move)) {
      return STG_E_INVALIDPARAMETER;
    }
    mPosition = static_cast<std::uint64_t>(base + move);
    if (position != nullptr) *position = mPosition;
    return S_OK;
  }

  // Growing fills with zeros; shrinking leaves the position where it was, possibly past the new
  // end.
  HRESULT SetSize(std::uint64_t size) override {
    if (!mWritable) return STG_E_ACCESSDENIED;
    if (size > mNode->bytes.max_size()) return E_OUTOFMEMORY;
    try {
      mNode->bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    mFile->MarkChanged();
    return S_OK;
  }

 protected:
  // Holding `mFile` keeps the whole compound file alive, so it is saved only after its last stream
  // or storage is gone.
  StreamImpl(std::shared_ptr<CompoundFile> file, std::shared_ptr<Node> node, bool writable)
      : mFile(std::move(file)), mNode(std::move(node)), mWritable(writable) {}
  ~StreamImpl() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<StreamImpl, IStream>(); }

 private:
  std::shared_ptr<CompoundFile> mFile;
  std::shared_ptr<Node> mNode;
  bool mWritable;
  std::uint64_t mPosition = 0;
};

// A storage: one node of the tree, with the shared file and whether this object may change it.
class StorageImpl : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IStorage {
 public:
  static HRESULT HandOut(std::shared_ptr<CompoundFile> file, std::shared_ptr<Node> node, bool writable,
                         IStorage** out) {
    return rw::CreateComObjectInto<StorageImpl>(out, std::move(file), std::move(node), writable);
  }

  // A created stream is always writable, because CreateElement has already refused a read-only
  // storage.
  HRESULT CreateStream(const WCHAR* name, DWORD mode, IStream** out) override {
    return Guarded(
        out,
        [&](const std::u16string& text) -> HRESULT {
          std::shared_ptr<Node> node;
          const HRESULT hr = CreateElement(text, mode, false, node);
          if (FAILED(hr)) return hr;
          return HandOutStream(node, true, out);
        },
        name);
  }

  // Opens an existing stream; it is writable only when this storage is writable and `mode` asks
  // for writing.
  HRESULT OpenStream(const WCHAR* name, DWORD mode, IStream** out) override {
    return Guarded(
        out,
        [&](const std::u16string& text) -> HRESULT {
          std::shared_ptr<Node> node = Find(text);
          if (node == nullptr || node->isStorage) return STG_E_FILENOTFOUND;
          if (AsksForWriting(mode) && !mWritable) return STG_E_ACCESSDENIED;
          return HandOutStream(node, mWritable && AsksForWriting(mode), out);
        },
        name);
  }

  // Like CreateStream, but for a storage; the new storage shares this one's file.
  HRESULT CreateStorage(const WCHAR* name, DWORD mode, IStorage** out) override {
    return Guarded(
        out,
        [&](const std::u16string& text) -> HRESULT {
          std::shared_ptr<Node> node;
          const HRESULT hr = CreateElement(text, mode, true, node);
          if (FAILED(hr)) return hr;
          return HandOut(mFile, node, true, out);
        },
        name);
  }

  HRESULT OpenStorage(const WCHAR* name, DWORD mode, IStorage** out) override {
    return Guarded(
        out,
        [&](const std::u16string& text) -> HRESULT {
          std::shared_ptr<Node> node = Find(text);
          if (node == nullptr || !node->isStorage) return STG_E_FILENOTFOUND;
          if (AsksForWriting(mode) && !mWritable) return STG_E_ACCESSDENIED;
          // As with streams, a storage opened without a write flag stays read-only even inside a
          // writable file.
          return HandOut(mFile, node, mWritable && AsksForWriting(mode), out);
        },
        name);
  }

  HRESULT DestroyElement(const WCHAR* name) override {
    std::optional<std::u16string> text = ValidName(name);
    if (!text) return STG_E_INVALIDNAME;
    if (!mWritable) return STG_E_ACCESSDENIED;
    auto& children = mNode->children;
    auto it = Position(*text);
    if (it == children.end()) return STG_E_FILENOTFOUND;
    // Removes the element and everything under it from the tree; stream or storage objects already
    // open on it keep their node, which is no longer part of the tree.
    children.erase(it);
    mFile->MarkChanged();
    return S_OK;
  }

  // Reports whether the named element is a storage or a stream, using the same case-insensitive
  // lookup as the other methods.
  HRESULT GetElementKind(const WCHAR* name, DWORD* kind) override {
    if (kind == nullptr) return STG_E_INVALIDPOINTER;
    std::optional<std::u16string> text = ValidName(name);
    if (!text) return STG_E_INVALIDNAME;
    std::shared_ptr<Node> node = Find(*text);
    if (node == nullptr) return STG_E_FILENOTFOUND;
    *kind = node->isStorage ? STGTY_STORAGE : STGTY_STREAM;
    return S_OK;
  }

  // Writes the whole file whatever the flags and whether or not anything changed, and returns the
  // result of that write.
  HRESULT Commit(DWORD) override { return mFile->Save(); }
  // Only clears the changed flag, so that the last release does not write; the tree in memory is
  // left as it is.
  HRESULT Revert() override {
    mFile->DropChanges();
    return S_OK;
  }

 protected:
  StorageImpl(std::shared_ptr<CompoundFile> file, std::shared_ptr<Node> node, bool writable)
      : mFile(std::move(file)), mNode(std::move(node)), mWritable(writable) {}
  ~StorageImpl() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<StorageImpl, IStorage>(); }

 private:
  // The common frame of the four open and create methods: it checks `out`, nulls it, checks the
  // name, and turns std::bad_alloc from `body` into E_OUTOFMEMORY.
  template <class Out, class Body>
  static HRESULT Guarded(Out** out, Body body, const WCHAR* name) {
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::optional<std::u16string> text = ValidName(name);
    if (!text) return STG_E_INVALIDNAME;
    try {
      return body(*text);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  using Elements = std::vector<std::pair<std::u16string, std::shared_ptr<Node>>>;
  // Names are matched with SameName, so "Data" finds an element stored as "DATA".
  Elements::iterator Position(const std::u16string& name) {
    return std::find_if(mNode->children.begin(), mNode->children.end(),
                        [&](const auto& child) { return SameName(child.first, name); });
  }

  std::shared_ptr<Node> Find(const std::u16string& name) {
    auto it = Position(name);
    return it == mNode->children.end() ? nullptr : it->second;
  }

  // With STGM_CREATE, an existing element of either kind is replaced by a fresh empty one at the
  // same place in the order; without it, the call fails with STG_E_FILEALREADYEXISTS.
  HRESULT CreateElement(const std::u16string& name, DWORD mode, bool storage, std::shared_ptr<Node>& node) {
    if (!mWritable) return STG_E_ACCESSDENIED;
    auto it = Position(name);
    auto fresh = std::make_shared<Node>(storage);
    if (it != mNode->children.end()) {
      if ((mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
      // The old node is replaced in the tree; objects already open on it keep the old node.
      it->second = fresh;
    } else {
      mNode->children.emplace_back(name, fresh);
    }
    mFile->MarkChanged();
    node = std::move(fresh);
    return S_OK;
  }

  HRESULT HandOutStream(std::shared_ptr<Node> node, bool writable, IStream** out) {
    return rw::CreateComObjectInto<StreamImpl>(out, mFile, std::move(node), writable);
  }

  std::shared_ptr<CompoundFile> mFile;
  std::shared_ptr<Node> mNode;
  bool mWritable;
};

// Turns a UTF-16 path into the UTF-8 used for the file system; a null or empty path gives nothing.
std::optional<std::string> FilePath(const WCHAR* path) {
  if (path == nullptr) return std::nullopt;
  std::u16string_view text(path, rw::text::StrLenUTF16(path));
  if (text.empty()) return std::nullopt;
  return rw::text::EncodeUtf8(text);
}

// Reads the whole compound file, at most rw::kMaxCompoundFileBytes of it; an HRESULT for a file that
// cannot or may not be read.
HRESULT ReadCompoundFile(const std::string& path, std::string& bytes) {
  // Maps the read status to an HRESULT: not found and too large have their own codes, and every
  // other refusal becomes STG_E_ACCESSDENIED.
  std::string reason;
  switch (sys::ReadWholeFile(path, rw::kMaxCompoundFileBytes, bytes, reason)) {
    case sys::FileReadStatus::kRead:
      return S_OK;
    case sys::FileReadStatus::kNotFound:
      return STG_E_FILENOTFOUND;
    case sys::FileReadStatus::kTooLarge:
      return STG_E_DOCFILETOOLARGE;
    case sys::FileReadStatus::kCannotOpen:
    case sys::FileReadStatus::kFolder:
    case sys::FileReadStatus::kNotRegular:
    case sys::FileReadStatus::kReadError:
      break;
  }
  return STG_E_ACCESSDENIED;
}

}  // namespace

// Creates a compound file that is always writable; the `mode` must ask for writing.
HRESULT StgCreateDocfile(const WCHAR* path, DWORD mode, DWORD, IStorage** out) {
  if (out == nullptr) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  std::optional<std::string> fsPath = FilePath(path);
  if (!fsPath) return STG_E_INVALIDNAME;
  if (!AsksForWriting(mode)) return STG_E_INVALIDFLAG;
  struct stat status {};
  const bool exists = ::stat(fsPath->c_str(), &status) == 0;
  // An existing path is replaced only with STGM_CREATE; otherwise the call fails before anything
  // is touched.
  if (exists && (mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
  try {
    auto file = std::make_shared<CompoundFile>(std::move(*fsPath), true);
    // For an existing file, the empty tree is written over it at Commit or at the last release. A
    // new file is written empty at once, so a bad path fails here.
    if (exists) {
      file->MarkChanged();
    } else if (const HRESULT saved = file->Save(); FAILED(saved)) {
      return saved;
    }
    return StorageImpl::HandOut(file, file->Root(), true, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Reads the whole file into memory and then builds the tree, so no handle to the file stays open
// afterwards.
HRESULT StgOpenStorage(const WCHAR* path, IStorage*, DWORD mode, WCHAR**, DWORD, IStorage** out) {
  if (out == nullptr) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  std::optional<std::string> fsPath = FilePath(path);
  if (!fsPath) return STG_E_INVALIDNAME;
  try {
    std::string bytes;
    HRESULT hr = ReadCompoundFile(*fsPath, bytes);
    if (FAILED(hr)) return hr;
    // The file, and the root handed out, are writable only when `mode` asks for writing.
    const bool writable = AsksForWriting(mode);
    auto file = std::make_shared<CompoundFile>(std::move(*fsPath), writable);
    hr = file->Load(bytes);
    if (FAILED(hr)) return hr;
    return StorageImpl::HandOut(file, file->Root(), writable, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace rw {

// A read-only storage over bytes already in memory; the tree copies the stream contents, so
// `bytes` need not outlive the call.
HRESULT OpenStorageOnBytes(std::string_view bytes, IStorage** out) {
  if (out == nullptr) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  try {
    // The empty path is never used, because a file that is not writable is never saved.
    auto file = std::make_shared<CompoundFile>(std::string(), false);
    const HRESULT hr = file->Load(bytes);
    if (FAILED(hr)) return hr;
    return StorageImpl::HandOut(file, file->Root(), false, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace rw
