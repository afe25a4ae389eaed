// The stream class objects and the core-class registration of the stream classes.
#include "framework/stream/StreamClasses.h"

#include "framework/stream/MemStreams.h"
#include "framework/stream/StorageStreams.h"
#include "framework/stream/StreamObjectMap.h"

namespace KEPCore {

namespace {
// Places in the framework's core class registration order.
constexpr int kBinOutStreamClassOrder = 5;
// The output stream class comes before the input class in the order, and the object map's class
// after both.
constexpr int kBinInStreamClassOrder = 6;
constexpr int kStreamObjectMapOrder = 7;

// Built during static initialization, each object carries its class and order into
// RegisterCoreClass.
RegisterCoreClass<BinOutStreamClass> sBinOutStreamClass(kBinOutStreamClassOrder);
RegisterCoreClass<BinInStreamClass> sBinInStreamClass(kBinInStreamClassOrder);
RegisterCoreClass<KEPClass<StreamObjectMap>> sStreamObjectMapClass(kStreamObjectMapOrder);
}  // namespace

// Each class-object method forwards to the matching free function, which checks `out` and answers
// the errors.
HRESULT BinInStreamClass::CreateOnStorageElement(IObjectMap* registry, IUnknown* storage,
                                                 const KEP::String& name, IBinInStream** out) {
  return CreateInStreamOnStorageElement(registry, storage, name, out);
}

HRESULT BinInStreamClass::CreateOnMemory(const void* data, std::uint32_t length, IBinInStream** out) {
  return CreateInStreamOnMemory(data, length, out);
}

HRESULT BinInStreamClass::CreateOnFile(IObjectMap* registry, const KEP::String& path, IBinInStream** out) {
  return CreateInStreamOnFile(registry, path, out);
}

HRESULT BinOutStreamClass::CreateOnStorageElement(IUnknown* storage, const KEP::String& name,
                                                  IBinOutStream** out) {
  return CreateOutStreamOnStorageElement(storage, name, out);
}

// The overload that reuses caller storage has no class-object method; only the size form is
// reachable here.
HRESULT BinOutStreamClass::CreateInMemory(std::uint32_t initialSize, IBinOutStream** out) {
  return CreateOutStreamInMemory(initialSize, out);
}

HRESULT BinOutStreamClass::CreateOnBuffer(void* data, std::uint32_t length, IBinOutStream** out) {
  return CreateOutStreamOnBuffer(data, length, out);
}

// No mode is passed, so the default std::ios_base::out applies and this method never continues the
// stream an existing file holds.
HRESULT BinOutStreamClass::CreateOnFile(const KEP::String& path, IBinOutStream** out) {
  return CreateOutStreamOnFile(path, out);
}

}  // namespace KEPCore
