// KEPCore::DocManager: the registry of an application's document classes and of its open
// documents. It registers classes, creates documents (with their child documents) within each
// class's limit and numbers them for their "Untitled" titles, finds, enumerates and closes them,
// lists the file descriptions of the visible classes and finds view classes by name.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/document/DocumentInterfaces.h"
#include "framework/document/DocumentSite.h"
#include "framework/document/EventHandler.h"
#include "kep/events/Subject.h"
#include "kep/framework/Framework.h"
#include "platform/ComObject.h"

namespace KEPCore {

class DocManager : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                   public IDocManager,
                   public IDocumentManagerUI,
                   public IObjectRegistration,
                   public KEP::EventHandler,
                   public KEP::Subject,
                   public DocumentSite {
 public:
  static constexpr KEPId kClassId = DocumentClassIds::kDocManager;

  // The host is kept without a reference; it must outlive the manager (the application's outer
  // object does).
  void SetHost(IAppHost* host) { mHost = host; }
  std::int32_t UntitledCounter() const { return mUntitledCounter; }

  HRESULT GetHost(IAppHost** out) override;
  // The active frame's active view, from the view frame service (class 0x80000010). Without that
  // service there is no active view: S_FALSE and null.
  HRESULT GetActiveView(IDocView** out) override;
  HRESULT GetActiveRootDocument(IDocument** out) override;
  HRESULT GetActiveDocument(IDocument** out) override;
  HRESULT RegisterDocumentClass(IDocumentClass* documentClass) override;
  HRESULT RegisterDocumentClasses(const GUID* category) override;
  HRESULT GetDocumentClassCount(std::uint32_t* count) override;
  HRESULT FindDocumentClass(KEP::IOVAString* name, IDocumentClass** out) override;
  HRESULT FindDocumentClassById(const GUID* classGuid, IDocumentClass** out) override;
  HRESULT EnumDocumentClasses(IEnumDocumentClasses** out) override;
  HRESULT EnumFileDescriptions(std::uint32_t mask, IEnumDocFileDescr** out) override;
  HRESULT CreateDocument(const GUID* classGuid, IDocument** out) override;
  HRESULT UnsupportedOperation() override;
  HRESULT CloseActiveDocument() override;
  HRESULT CloseAllDocuments() override;
  HRESULT Shutdown() override;
  HRESULT EnumDocuments(IEnumDocuments** out) override { return DocumentSite::EnumDocuments(out); }
  HRESULT FindViewClass(KEP::IOVAString* name, IDocViewClass** out) override;
  HRESULT FindDocument(KEP::IOVAString* title, IDocument** out) override;
  HRESULT NotifyDocumentClasses() override;

  // Messages without flag bit 4 go to the active root document (0 when there is none); messages
  // with it go through the manager's table, then to the top-level documents.
  std::int32_t HandleMessage(IMessage* message) override;

  HRESULT RegisterObjects() override;
  HRESULT RevokeObjects() override;

 protected:
  DocManager() : KEP::Subject(nullptr) {}
  static constexpr std::uint32_t kToManager = 0x10;
  ~DocManager() override;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<DocManager, IDocManager, IDocumentManagerUI, IObjectRegistration, ISubject,
                              IMessageHandler, IDocumentSite>();
  }

 private:
  // Makes a document of `documentClass` in `site`, with one child document per child class.
  rw::ComPtr<IDocument> CreateInSite(IDocumentClass* documentClass, IDocumentSite* site, std::uint32_t flags);
  rw::ComPtr<IDocumentClass> ChooseClass(const GUID* classGuid);
  std::int32_t OpenDocumentsOf(IDocumentClass* documentClass) const;

  IAppHost* mHost = nullptr;
  std::vector<rw::ComPtr<IDocumentClass>> mClasses;
  std::int32_t mUntitledCounter = 0;
};

// The top of the tree that holds `document` (the document itself when it has no parent); S_FALSE
// and null for a null document.
HRESULT TopOfTree(IDocument* document, IDocument** out);

// The view frame service (class 0x80000010) as the object factory holds it; null when no
// application registered one. No reference is added.
using ViewFrameServiceAccessor =
    CachedAccessor<IViewFrameFactory,
                   &LookupFactoryClass<IViewFrameFactory, DocumentClassIds::kViewFrameService>>;

}  // namespace KEPCore
