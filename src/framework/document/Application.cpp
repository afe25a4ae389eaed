// The application object.
#include "framework/document/Application.h"

#include <new>

#include "framework/document/DocBase.h"
#include "framework/document/DocClassBase.h"
#include "framework/document/ViewClassAggBase.h"
#include "kep/framework/Framework.h"
#include "kep/framework/ObjectFactory.h"

namespace KEPCore {

namespace {
// The application's class object makes it only aggregated in a host's object.
RegisterClassObject<KEPAggregatableClass<Application>> sApplicationClass;
}  // namespace

HRESULT Application::GetDocManager(IDocManager** out) {
  if (out == nullptr) return E_POINTER;
  *out = mManager.get();
  if (*out != nullptr) (*out)->AddRef();
  return S_OK;
}

HRESULT Application::Initialise() {
  rw::ComPtr<IAppHost> host;
  // The host is asked of the outer object. When the application is not aggregated, or the outer
  // object does not answer IAppHost, host stays null and everything below is made with no host.
  if (IUnknown* outer = OuterUnknown()) outer->QueryInterface(IAppHost::kIid, rw::GetterAddRefs(host));
  try {
    rw::ComPtr<rw::ComObject<DocManager>> manager = rw::ComObject<DocManager>::Create();
    manager->SetHost(host.get());
    // The manager is stored before the class objects are made. A later failure therefore still
    // leaves the new manager in place.
    mManager = static_cast<IDocManager*>(manager.get());
    IObjectFactory* factory = ObjectFactoryAccessor::Get();
    // Without an object factory the new manager is kept and the call still answers S_OK, but no
    // class objects are registered.
    if (factory == nullptr) return S_OK;
    // Only the document-base class object is given the manager, so that the bases it makes can
    // reach it. The other two get the host alone.
    rw::ComPtr<IKEPClassObject> documentBases =
        rw::ComObject<DocumentAggBaseClass>::Create(host.get(), mManager.get());
    factory->RegisterClassObject(documentBases.get());
    rw::ComPtr<IKEPClassObject> classBases = rw::ComObject<DocumentClassAggBaseClass>::Create(host.get());
    factory->RegisterClassObject(classBases.get());
    rw::ComPtr<IKEPClassObject> viewClassBases = rw::ComObject<ViewClassAggBaseClass>::Create(host.get());
    factory->RegisterClassObject(viewClassBases.get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace KEPCore
