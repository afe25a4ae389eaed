// Fuzzes the KEP binary input stream: creation over the bytes (header and tables), then reads
// chosen by the bytes themselves, objects of a leaf class and of a container class whose
// references can form cycles included.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/binstream
//   fuzz/rw_fuzz_binstream -max_total_time=60 corpus/binstream ../tests/data/streams
#include <cstddef>
#include <cstdint>

#include "framework/stream/MemStreams.h"
#include "framework/stream/StreamExercise.h"
#include "framework/stream/TestPersistClasses.h"
#include "kep/framework/Framework.h"
#include "platform/ComPtr.h"

namespace {
RegisterClassObject<KEPPersistClass<rw::test::LeafObject>> sLeafClass;
RegisterClassObject<KEPPersistClass<rw::test::ContainerObject>> sContainerClass;
RegisterClassObject<KEPPersistClass<rw::test::FailingObject>> sFailingClass;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoInitialize(nullptr);
  KEPCore::CreateFramework();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  rw::ComPtr<IBinInStream> in;
  if (FAILED(
          KEPCore::CreateInStreamOnMemory(data, static_cast<std::uint32_t>(size), rw::GetterAddRefs(in)))) {
    return 0;
  }
  rw::test::ExerciseStream(*in.get());
  return 0;
}
