// KEPCore::Application: the core's application object. A host application aggregates it into its
// own main object; Initialise creates the document manager for that host and registers the class
// objects from which documents and document classes are built.
#pragma once

#include "framework/document/DocManager.h"
#include "framework/document/DocumentInterfaces.h"
#include "platform/ComObject.h"

namespace KEPCore {

class Application : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IKEPCoreApplication {
 public:
  static constexpr KEPId kClassId = DocumentClassIds::kApplication;

  // The document manager with one reference; null before Initialise. S_OK.
  HRESULT GetDocManager(IDocManager** out) override;
  // Makes a new document manager for the host (the outer object's IAppHost, which may be missing)
  // and registers the document-base (0x80000011), document-class-base (0x80000012) and view-class
  // aggregate (0x8000000F) class objects with the object factory. A second call makes a new manager; the
  // factory keeps the class objects of the first call. S_OK.
  HRESULT Initialise() override;

 protected:
  Application() = default;
  ~Application() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Application, IKEPCoreApplication>(); }

 private:
  rw::ComPtr<IDocManager> mManager;
};

}  // namespace KEPCore
