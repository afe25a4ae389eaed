// Binary streams on the stream elements of structured storage.
#include "framework/stream/StorageStreams.h"

#include <limits>
#include <memory>
#include <string>

#include "framework/stream/BinInStreamImpl.h"
#include "framework/stream/BinOutStreamImpl.h"
#include "framework/stream/ByteCarrier.h"
#include "framework/stream/StreamHandOut.h"
#include "kep/core/ObjectDiags.h"
#include "platform/ComObject.h"

namespace KEPCore {

using detail::Guarded;
using detail::HandOut;

namespace {

// The bytes of a stream element, held by the carrier and read in place.
class ElementBytes final : public ReadOnlyCarrier {
 public:
  // mBytes is declared before mView, so it is built first and the view wraps the string's own
  // storage; the 32-bit narrowing of the size stays in range because ReadElement refuses larger
  // elements.
  explicit ElementBytes(std::string bytes)
      : mBytes(std::move(bytes)), mView(mBytes.data(), static_cast<std::uint32_t>(mBytes.size())) {}

  // Every read and seek goes to the view; the string only keeps the bytes alive.
  std::uint64_t Get(void* buffer, std::uint64_t count) override { return mView.Get(buffer, count); }
  bool SeekGet(std::uint64_t offset) override { return mView.SeekGet(offset); }
  std::uint64_t TellGet() const override { return mView.TellGet(); }
  std::uint64_t Size() const override { return mView.Size(); }

 private:
  std::string mBytes;
  MemoryView mView;
};

// Collects the bytes in memory; each Sync makes them the element's whole contents.
class ElementOutput final : public ByteCarrier {
 public:
  // The element reference is held until the carrier dies, and all writes land in mBuffer first.
  explicit ElementOutput(rw::ComPtr<IStream> element) : mElement(std::move(element)) {}
  // Destruction syncs, which is how the last bytes of a released stream reach the element.
  ~ElementOutput() override { Sync(); }

  std::uint64_t Get(void* buffer, std::uint64_t count) override { return mBuffer.Get(buffer, count); }
  std::uint64_t Put(const void* data, std::uint64_t count) override {
    // Any Put, even of zero bytes, makes the next Sync rewrite the element.
    mDirty = true;
    return mBuffer.Put(data, count);
  }
  bool SeekGet(std::uint64_t offset) override { return mBuffer.SeekGet(offset); }
  bool SeekPut(std::uint64_t offset) override { return mBuffer.SeekPut(offset); }
  std::uint64_t TellGet() const override { return mBuffer.TellGet(); }
  std::uint64_t TellPut() const override { return mBuffer.TellPut(); }
  std::uint64_t Size() const override { return mBuffer.Size(); }
  // After Discard the element is emptied, and every later Sync, the destructor's included, answers
  // false without writing.
  void Discard() override {
    mDiscarded = true;
    mElement->SetSize(0);
  }

  bool Sync() override {
    // Since mDirty starts true, the first Sync always writes, so a stream with no bytes still
    // empties the element; after that a clean buffer answers the last write's result again.
    if (mDiscarded) return false;
    if (!mDirty) return mOk;
    mDirty = false;
    const std::string_view bytes = mBuffer.Bytes();
    // The whole buffer must fit the ULONG count of IStream::Write; the element is truncated and
    // rewound first, so 10 buffered bytes over 50 old ones leave a 10-byte element.
    mOk = bytes.size() <= std::numeric_limits<ULONG>::max() && SUCCEEDED(mElement->SetSize(0)) &&
          SUCCEEDED(mElement->Seek(0, STREAM_SEEK_SET, nullptr));
    ULONG written = 0;
    // && skips the write once an earlier step failed, and a short write, with written below
    // bytes.size(), counts as failure just like a failed call.
    mOk = mOk && SUCCEEDED(mElement->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
          written == bytes.size();
    return mOk;
  }

 private:
  rw::ComPtr<IStream> mElement;
  MemoryBuffer mBuffer;
  bool mDirty = true;
  bool mDiscarded = false;
  bool mOk = true;
};

class KEPStorageElementInStream : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                                  public BinInStreamImpl,
                                  public KEPObjectDiags {
 protected:
  KEPStorageElementInStream(std::string bytes, IObjectMap* registry)
      : BinInStreamImpl(std::make_unique<ElementBytes>(std::move(bytes)), registry) {
    PostCreated();
  }
  ~KEPStorageElementInStream() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<KEPStorageElementInStream, IBinInStream>(); }
};

class KEPStorageElementOutStream : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                                   public BinOutStreamImpl,
                                   public KEPObjectDiags {
 protected:
  explicit KEPStorageElementOutStream(rw::ComPtr<IStream> element)
      : BinOutStreamImpl(std::make_unique<ElementOutput>(std::move(element))) {
    PostCreated();
  }
  ~KEPStorageElementOutStream() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<KEPStorageElementOutStream, IBinOutStream>(); }
};

// E_POINTER for null; otherwise the QueryInterface result, which is E_NOINTERFACE for an object
// that is not a storage.
HRESULT StorageOf(IUnknown* storage, rw::ComPtr<IStorage>& out) {
  if (storage == nullptr) return E_POINTER;
  return storage->QueryInterface(IStorage::kIid, rw::GetterAddRefs(out));
}

// The element's whole contents.
HRESULT ReadElement(IStream* element, std::string& bytes) {
  std::uint64_t size = 0;
  // Seeking to the end yields the size; the element is rewound before reading.
  HRESULT hr = element->Seek(0, STREAM_SEEK_END, &size);
  if (FAILED(hr)) return hr;
  // Sizes up to 2147483647 bytes pass; 2147483648 and above fail.
  if (size > std::numeric_limits<std::uint32_t>::max() / 2) return E_FAIL;  // beyond what a stream addresses
  hr = element->Seek(0, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  bytes.resize(static_cast<std::size_t>(size));
  ULONG read = 0;
  // One Read of the whole size may deliver fewer bytes, so the string is shrunk to `read`
  // afterwards and a short read still succeeds.
  hr = element->Read(bytes.data(), static_cast<ULONG>(size), &read);
  if (FAILED(hr)) return hr;
  bytes.resize(read);
  return S_OK;
}

}  // namespace

// Opens the element for exclusive reading and copies all its bytes into a string that the stream
// then owns; the element reference is dropped when the lambda returns, so the input stream no
// longer depends on it.
HRESULT CreateInStreamOnStorageElement(IObjectMap* registry, IUnknown* storage, const KEP::String& name,
                                       IBinInStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return Guarded([&]() -> HRESULT {
    rw::ComPtr<IStorage> root;
    HRESULT hr = StorageOf(storage, root);
    if (FAILED(hr)) return hr;
    rw::ComPtr<IStream> element;
    // The name is copied into a null-terminated UTF-16 string for the storage call.
    hr = root->OpenStream(std::u16string(name.View()).c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE,
                          rw::GetterAddRefs(element));
    if (FAILED(hr)) return hr;
    std::string bytes;
    hr = ReadElement(element.get(), bytes);
    if (FAILED(hr)) return hr;
    rw::ComPtr<rw::ComObject<KEPStorageElementInStream>> stream =
        rw::ComObject<KEPStorageElementInStream>::Create(std::move(bytes), registry);
    return HandOut<rw::ComObject<KEPStorageElementInStream>, IBinInStream>(stream, stream->CreationResult(), out);
  });
}

HRESULT CreateOutStreamOnStorageElement(IUnknown* storage, const KEP::String& name, IBinOutStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return Guarded([&]() -> HRESULT {
    rw::ComPtr<IStorage> root;
    HRESULT hr = StorageOf(storage, root);
    if (FAILED(hr)) return hr;
    rw::ComPtr<IStream> element;
    // STGM_CREATE replaces an existing element of that name rather than failing.
    hr = root->CreateStream(std::u16string(name.View()).c_str(),
                            STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, rw::GetterAddRefs(element));
    if (FAILED(hr)) return hr;
    rw::ComPtr<rw::ComObject<KEPStorageElementOutStream>> stream =
        rw::ComObject<KEPStorageElementOutStream>::Create(std::move(element));
    return HandOut<rw::ComObject<KEPStorageElementOutStream>, IBinOutStream>(stream, stream->Status(), out);
  });
}

}  // namespace KEPCore
