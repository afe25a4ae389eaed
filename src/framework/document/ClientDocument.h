// KEP::Document: the client-side half of a document, the class an application derives its own
// document classes from. It aggregates a document base (KEPCore::CDocBase, or KEPCore::CRootDocBase
// for a top-level document) made by the framework's document-base class object and forwards to it
// every interface it does not answer itself; on top it keeps the title and path, a unique id, a
// nesting count of updates, and opens and saves the document as a compound file.
//
// A derived class implements SaveContents and LoadContents and is made with Document::Create:
//
//   class MyDocument : public KEP::Document {
//    protected:
//     static auto InterfaceMap() { return rw::InterfaceMapOf<MyDocument, ICustomDocument, IDocumentFile,
//                                                             IUntitledDocument>(); }
//     bool SaveContents(IStorage* s) override { return SUCCEEDED(GetDocument()->SaveToStorage(s)); }
//     ...
//   };
#pragma once

#include <cstdint>
#include <span>

#include "framework/document/DocumentInterfaces.h"
#include "framework/document/EventHandler.h"
#include "kep/events/ISubject.h"
#include "kep/messaging/ObjectDomain.h"
#include "kep/string/KEPString.h"
#include "platform/Assert.h"
#include "platform/ComObject.h"

namespace KEP {

class Document : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                 public ICustomDocument,
                 public IDocumentFile,
                 public KEP::EventHandler,
                 public KEP::ObjectDomain {
 public:
  // A new document of class T (derived from Document) in `site`, made by `documentClass` (which
  // answers IDocumentClass), with a root document base when `root` is set. Null (reported) when
  // the framework's document-base class object is missing or makes no base.
  template <class T, class... Args>
  static rw::ComPtr<rw::ComObject<T>> Create(IUnknown* site, IUnknown* documentClass, bool root,
                                             Args&&... args) {
    rw::ComPtr<rw::ComObject<T>> document = rw::ComObject<T>::Create(std::forward<Args>(args)...);
    if (!document->AttachDocumentBase(site, documentClass, root)) return nullptr;
    return document;
  }

  // ICustomDocument
  HRESULT GetTitle(KEP::IOVAString** title) override;
  HRESULT CanClose(VARIANT_BOOL* canClose) override;
  HRESULT OnClose() override { return E_NOTIMPL; }
  HRESULT ClientPointer(void** out) override;
  HRESULT ClientValue(int* out) override;
  HRESULT GetUndoHistory(KEPCore::IUndoHistory** out) override;
  HRESULT OnNewDocument() override { return S_OK; }
  HRESULT OnExecuted() override { return S_OK; }

  // The file face. Each path also becomes the title, whole.
  HRESULT SetPathName(KEP::IOVAString* path) override;
  HRESULT SetUntitledNumber(std::int32_t number) override;
  // Opens the compound file for reading and loads it (LoadContents). A missing file answers
  // STG_E_FILENOTFOUND, or with kCreateIfMissing is created empty (nothing loaded, no contents-
  // changed message); the title and path then change only when the creation succeeded.
  HRESULT OpenFile(KEP::IOVAString* path, IUnknown* unused, std::uint32_t flags) override;
  // Saves into the compound file at the current path. The file changes only when everything was
  // saved; the storage's error or E_FAIL otherwise.
  HRESULT SaveFile() override;
  // Saves into a new compound file at `path` (an existing one is replaced only when everything was
  // saved); with kRename the document takes the path and title first.
  HRESULT SaveFileAs(KEP::IOVAString* path, IUnknown* unused, std::uint32_t flags) override;

  // The document base hears of the attachment and the event first, then the document's own table.
  HRESULT OnAttach(ISubject* subject) override;
  HRESULT OnNotify(ISubject* source, std::uint32_t event, std::int32_t cookie, std::int64_t param) override;
  // 1 when the document's table or children took the message; otherwise the document base's
  // answer.
  std::int32_t HandleMessage(IMessage* message) override;
  // Gives the document base an explorer node class for this document (id: unique id x 2^32 +
  // kind, name "Document"); E_FAIL-like answers of the explorer service are returned.
  HRESULT AttachExplorerNode(int kind);

  // Hands the action to the document's undo history.
  virtual HRESULT Execute(KEP::IAction* action);

  // The document base's interfaces, looked up on first use; no reference is added.
  IUnknown* GetDocumentBase() const { return mDocBase.get(); }
  IDocument* GetDocument();
  ISubject* GetSubject();
  KEPCore::IUndoHistory* GetUndoHistory();
  IAppHost* GetHost();
  // The root of the document's tree; no reference is added (the tree holds it).
  IDocument* GetRootDocument();
  IDocument* GetOwner() const { return mOwner; }
  IDocumentClass* GetDocumentClass() const { return mClassInterface.get(); }
  std::uint32_t UniqueId() const { return mUniqueId; }
  const KEP::String& Title() const { return mTitle; }
  const KEP::String& Path() const { return mPath; }

  bool IsModified();
  void SetModified(bool modified);
  void SendDocumentMessage(std::uint32_t code);
  void BeginUpdate() { ++mUpdateCount; }
  // Ends one update; the outermost end sends the contents-changed message.
  void EndUpdate();
  // Sends the contents-changed message unless an update is open.
  void NotifyContentsChanged();
  void SetTitle(const KEP::String& title);
  // SaveContents, then commits the storage, so that the file holds what was saved. Only when both
  // succeed is the document no longer modified (S_OK). A refused SaveContents reverts the storage
  // (the file keeps what it held) and gives E_FAIL; a failed commit gives the commit's error.
  HRESULT SaveToStorage(IStorage* storage);

  // Interfaces the client's map does not answer: the document's own event-handling interfaces,
  // then the document base's.
  template <class T>
  static HRESULT InternalQueryInterface(T* self, std::span<const rw::InterfaceEntry<T>> map, REFIID riid,
                                        void** ppv) {
    const HRESULT hr =
        rw::ComObjectRootEx<rw::SingleThreadModel>::InternalQueryInterface(self, map, riid, ppv);
    if (hr != E_NOINTERFACE || ppv == nullptr) return hr;
    if (static_cast<Document*>(self)->OwnInterface(riid, ppv)) return S_OK;
    if (self->GetDocumentBase() == nullptr) return hr;
    return self->GetDocumentBase()->QueryInterface(riid, ppv);
  }

 protected:
  Document() = default;
  virtual ~Document();

  virtual bool SaveContents(IStorage* storage) = 0;
  virtual bool LoadContents(IStorage* storage) = 0;

 private:
  bool AttachDocumentBase(IUnknown* site, IUnknown* documentClass, bool root);
  // IMessageHandler, IObserver, IKEPCommandHandler and IKEPObjectDomain of the document itself.
  bool OwnInterface(REFIID riid, void** ppv);
  // Path and title become `path`; sends title changed, then path changed.
  void TakePath(const KEP::String& path);
  template <class I>
  I* Cached(I*& slot);

  KEP::String mTitle;
  KEP::String mPath;
  rw::ComPtr<IUnknown> mDocBase;
  IDocument* mDocument = nullptr;
  ISubject* mSubject = nullptr;
  KEPCore::IUndoHistory* mUndoHistory = nullptr;
  IAppHost* mHost = nullptr;
  IDocument* mOwner = nullptr;
  rw::ComPtr<IUnknown> mClass;
  rw::ComPtr<IDocumentClass> mClassInterface;
  std::uint32_t mUniqueId = 0;
  bool mHasUniqueId = false;
  std::int32_t mUpdateCount = 0;
};

}  // namespace KEP
