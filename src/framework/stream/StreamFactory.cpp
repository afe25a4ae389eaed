// The streams' link to the framework's object factory.
#include "framework/stream/StreamFactory.h"

#include "kep/framework/Framework.h"

namespace KEPCore {

namespace {
// The pointer is cast to IObjectFactory with no interface query, so callers must pass the object
// that StreamObjectFactory hands out (or null).
IObjectFactory* AsFactory(IUnknown* factory) { return static_cast<IObjectFactory*>(factory); }
}  // namespace

rw::ComPtr<IUnknown> StreamObjectFactory() {
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  return rw::ComPtr<IUnknown>(factory);
}

HRESULT CreateStreamedObject(IUnknown* factory, KEPId classId, IBinInStream* stream, IPersistObject** out) {
  *out = nullptr;
  // The output was nulled first, so a missing factory answers E_FAIL with a null object.
  if (factory == nullptr) return E_FAIL;
  return AsFactory(factory)->CreateObject(classId, stream, out);
}

bool PersistCategoryOf(IUnknown* factory, KEPId classId, std::int32_t* category, KEP::String* name) {
  if (factory == nullptr) return false;
  rw::ComPtr<IPersistClassObject> classObject;
  // Only whether the class has a persistable class object is tested; that object is not used
  // further.
  if (FAILED(AsFactory(factory)->GetClassObject(classId, IPersistClassObject::kIid, rw::GetterAddRefs(classObject))) ||
      !classObject) {
    return false;
  }
  // On a later failure `category` may already be written, but `name` is written only on success.
  if (FAILED(AsFactory(factory)->GetCategoryIndex(classId, category))) return false;
  rw::ComPtr<KEP::IOVAString> text;
  // The name is looked up by the category index just obtained, not by the class id.
  if (FAILED(AsFactory(factory)->GetCategoryName(*category, rw::GetterAddRefs(text))) || !text) return false;
  *name = KEP::String(text.get());
  return true;
}

}  // namespace KEPCore
