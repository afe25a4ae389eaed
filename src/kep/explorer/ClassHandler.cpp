// Class handlers and the explorer forwarders.
#include "kep/explorer/ClassHandler.h"

#include "kep/messaging/MissingService.h"
#include "platform/ComPtr.h"

namespace {

// The explorer service, or null after the report.
IExplorerClassService* RequireService(const char* call) {
  IExplorerClassService* service = ExplorerClassServiceAccessor::Get();
  // The report names the operation given by the caller; null is still returned, and each forwarder
  // turns it into CLASS_E_CLASSNOTAVAILABLE.
  if (service == nullptr) KEP::ReportMissingService("The explorer service", call);
  return service;
}

// A node description whose name text lives as long as the description.
struct Description {
  Description(const KEP::String& name, std::uint64_t nodeId, std::uint64_t value)
      : text(rw::AdoptRef(name.GetInterface())) {
    fields.name = text.get();
    fields.nodeId = nodeId;
    fields.value = value;
  }
  rw::ComPtr<KEP::IOVAString> text;
  ExplorerNodeDescription fields;
};

// Packs the name with the caller's values and has `make` ask the service for the node class.
template <class Make>
HRESULT MakeWith(const KEP::String& name, std::uint64_t nodeId, std::uint64_t value, IExplorerNodeClass** out,
                 Make make) {
  // *out is cleared before anything can fail, so every failure leaves it null.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IExplorerClassService* service = RequireService("making a node class");
  if (service == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  // The description lives on this stack frame, so the service may read it only for the length of
  // the make call.
  const Description description(name, nodeId, value);
  return make(service, &description.fields, out);
}

}  // namespace

ClassHandler::ClassHandler(std::uint32_t nodeClassId, std::uint32_t flags)
    : mNodeClassId(nodeClassId), mService(ExplorerClassServiceAccessor::Get()), mFlags(flags) {
  PostCreated();
}

HRESULT ClassHandler::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Only IUnknown and the container IID are answered. A request for IExplorerNodeClass's own IID
  // gets E_NOINTERFACE, although the class implements it.
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IExplorerContainerClass::kIid))
    return E_NOINTERFACE;
  *ppv = static_cast<IExplorerContainerClass*>(this);
  // The reference added here belongs to the caller.
  AddRef();
  return S_OK;
}

ULONG ClassHandler::AddRef() { return mRefCount.Increment(); }

ULONG ClassHandler::Release() {
  const rw::detail::ReleaseResult result = mRefCount.Decrement();
  // Once Decrement reports destroy, no member may be touched, so the count comes from the result
  // rather than from the object.
  if (result.destroy) delete this;
  return result.count;
}

HRESULT ClassHandler::MakeNodeClass(IUnknown* document, const KEP::String& name, std::uint64_t nodeId,
                                    std::uint64_t value, IExplorerNodeClass** out) {
  // The two overloads differ only in the lambda: this one hands the document to
  // CreateDocumentNodeClass, the other an id to CreateIdNodeClass.
  return MakeWith(name, nodeId, value, out,
                  [document](IExplorerClassService* service, const ExplorerNodeDescription* description,
                             IExplorerNodeClass** made) {
                    return service->CreateDocumentNodeClass(document, description, made);
                  });
}

HRESULT ClassHandler::MakeNodeClass(std::uint32_t id, const KEP::String& name, std::uint64_t nodeId,
                                    std::uint64_t value, IExplorerNodeClass** out) {
  return MakeWith(
      name, nodeId, value, out,
      [id](IExplorerClassService* service, const ExplorerNodeDescription* description,
           IExplorerNodeClass** made) { return service->CreateIdNodeClass(id, description, made); });
}

HRESULT ClassHandler::GetObjectNode(IUnknown* object, IUnknown** node) {
  IExplorerClassService* service = RequireService("finding an object's node");
  // The service's answer is passed back unchanged; the out pointer is neither checked nor cleared
  // here.
  return service != nullptr ? service->GetObjectNode(object, node) : CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ClassHandler::GetObjectNodeClass(IUnknown* object, IExplorerNodeClass** out) {
  IExplorerClassService* service = RequireService("finding an object's node class");
  return service != nullptr ? service->GetObjectNodeClass(object, out) : CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ClassHandler::GetParentObject(IUnknown* object, IUnknown** parent) {
  IExplorerClassService* service = RequireService("finding an object's parent");
  return service != nullptr ? service->GetParentObject(object, parent) : CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ClassHandler::GetChildObjects(IUnknown* object, std::uint32_t first, std::uint32_t count,
                                      IUnknown** children, std::uint32_t* fetched) {
  IExplorerClassService* service = RequireService("listing an object's children");
  return service != nullptr ? service->GetChildObjects(object, first, count, children, fetched)
                            : CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ClassHandler::UpdateNode(IUnknown* object, std::uint32_t first, std::uint32_t second) {
  IExplorerClassService* service = RequireService("updating a node");
  return service != nullptr ? service->UpdateNode(object, first, second) : CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ClassHandler::FindNodeClass(const KEP::String& name, IExplorerNodeClass** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IExplorerClassService* service = RequireService("finding a node class");
  if (service == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  // The string interface is held only for the service call. Unlike MakeWith, this path checks
  // `out` itself before looking for the service.
  rw::ComPtr<KEP::IOVAString> text(rw::AdoptRef(name.GetInterface()));
  return service->FindNodeClass(text.get(), out);
}

HRESULT ClassHandler::ResetExplorer() {
  IExplorerClassService* service = RequireService("resetting the explorer");
  return service != nullptr ? service->Reset() : CLASS_E_CLASSNOTAVAILABLE;
}
