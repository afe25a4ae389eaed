// Fuzzes the compound-file reader: damaged bytes must be refused with a storage error or give a
// storage whose streams can be read; nothing may crash or leak. Seeds: tests/data/compound.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/compound
//   fuzz/rw_fuzz_compound -max_total_time=60 corpus/compound ../tests/data/compound
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ComPtr.h"
#include "platform/Storage.h"

// libgsf, the system library, loses some directory entries of damaged files while
// gsf_infile_msole_new reads them. Only what is allocated during that call is left out of the leak
// report: none of our code runs inside it, so a leak of ours still ends the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:gsf_infile_msole_new\n"; }

// The suppression needs whole allocation stacks. glib and libgsf are built without frame pointers,
// where the fast unwinder stops at g_malloc; and libgsf reads directory entries recursively, so the
// stacks get deep.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0:malloc_context_size=255"; }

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
