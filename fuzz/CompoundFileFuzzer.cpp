// Fuzzes the compound-file reader: damaged bytes must be refused with a storage error or give a
// storage whose streams can be read; nothing may crash or leak. Seeds: tests/data/compound.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/compound
//   fuzz/rw_fuzz_compound -max_total_time=60 corpus/compound ../tests/data/compound
#include <dlfcn.h>
#include <gsf/gsf-infile-msole.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/ComPtr.h"
#include "platform/Storage.h"

// Whole allocation stacks, so that a leak report shows our frame beneath GLib's: GLib and libgsf
// are built without frame pointers, where the fast unwinder stops at g_malloc.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0:malloc_context_size=255"; }

namespace {

// libgsf loses directory entries of some damaged files: gsf_infile_msole_new reads the siblings
// that a file gives its root entry with no parent to hold them, and never frees them. The wrapper
// below leaves out of the leak check exactly what that call allocates and still holds when it
// returns, except what it hands to the caller (the GsfInfile and the GError), so a lost release
// of either, and every leak outside the call, still ends the run.

// The heap blocks allocated during the wrapped call and not freed since. The hooks run inside the
// allocator, which they must not call: hence a fixed array. One call on a fuzzed input makes a
// few hundred blocks.
constexpr std::size_t kMaxBlocks = 1 << 14;
const volatile void* gBlocks[kMaxBlocks];
std::size_t gBlockCount = 0;
bool gTracking = false;
bool gTooMany = false;

void OnAllocate(const volatile void* block, std::size_t) {
  if (!gTracking) return;
  if (gBlockCount == kMaxBlocks) {
    gTooMany = true;
    return;
  }
  gBlocks[gBlockCount++] = block;
}

void OnFree(const volatile void* block) {
  if (!gTracking) return;
  for (std::size_t i = gBlockCount; i-- > 0;) {
    if (gBlocks[i] == block) {
      gBlocks[i] = gBlocks[--gBlockCount];
      return;
    }
  }
}

// Whether the heap block holds the object. GLib puts an object or an error a little way into its
// block, after the private data.
bool Holds(const volatile void* block, const void* object) {
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const auto at = reinterpret_cast<std::uintptr_t>(object);
  return object != nullptr && at >= start && at < start + __sanitizer_get_allocated_size(block);
}

}  // namespace

// Takes the place of libgsf's gsf_infile_msole_new for the reader: the program's own symbol comes
// first in the lookup.
extern "C" GsfInfile* gsf_infile_msole_new(GsfInput* source, GError** error) {
  using Open = GsfInfile* (*)(GsfInput*, GError**);
  static const auto open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "gsf_infile_msole_new"));
  if (open == nullptr) {
    std::fprintf(stderr, "gsf_infile_msole_new of libgsf not found: %s\n", dlerror());
    std::abort();
  }
  gBlockCount = 0;
  gTooMany = false;
  gTracking = true;
  GsfInfile* file = open(source, error);
  gTracking = false;
  if (gTooMany) {
    std::fprintf(stderr, "gsf_infile_msole_new made more than %zu heap blocks\n", kMaxBlocks);
    std::abort();
  }
  for (std::size_t i = 0; i < gBlockCount; ++i) {
    const volatile void* block = gBlocks[i];
    if (Holds(block, file) || (error != nullptr && Holds(block, *error))) continue;
    __lsan_ignore_object(const_cast<const void*>(block));
  }
  return file;
}

// GLib hands out objects and errors from slabs of its own, in which the leak check cannot see a
// lost one, unless G_SLICE=always-malloc. GLib reads the variable once, while its libraries load,
// before any code of ours runs: so the fuzzer starts itself again with it set.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  const char* slice = std::getenv("G_SLICE");
  if (slice == nullptr || std::string_view(slice) != "always-malloc") {
    setenv("G_SLICE", "always-malloc", 1);
    execv("/proc/self/exe", *argv);
    std::perror("the fuzzer could not start itself again with G_SLICE=always-malloc");
    std::abort();
  }
  __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree);
  return 0;
}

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
