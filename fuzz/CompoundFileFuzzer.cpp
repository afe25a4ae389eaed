// Fuzzes the compound-file reader: damaged bytes must be refused with a storage error or give a
// storage whose streams can be read; nothing may crash. Seeds: tests/data/compound.
// libgsf itself leaks a few directory entries of some damaged files (inside gsf_infile_msole_new),
// so run it with -detect_leaks=0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ComPtr.h"
#include "platform/Storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rw::ComPtr<IStorage> storage;
  const HRESULT hr = rw::OpenStorageOnBytes(std::string_view(reinterpret_cast<const char*>(data), size),
                                            rw::GetterAddRefs(storage));
  if (FAILED(hr)) {
    if (storage) std::abort();  // a refusal leaves nothing behind
    return 0;
  }
  // The elements the documents read.
  for (const char16_t* name : {u"WindS", u"DocSettings", u"Macros"}) {
    rw::ComPtr<IStream> stream;
    if (FAILED(storage->OpenStream(name, STGM_READ, rw::GetterAddRefs(stream)))) continue;
    char chunk[256];
    ULONG read = 0;
    do {
      if (FAILED(stream->Read(chunk, sizeof chunk, &read))) std::abort();
    } while (read > 0);
  }
  rw::ComPtr<IStorage> childDocs;
  storage->OpenStorage(u"ChildDocs", STGM_READ, rw::GetterAddRefs(childDocs));
  return 0;
}
