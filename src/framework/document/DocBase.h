// KEPCore::CDocBase: the framework half of every document, aggregated into the client's document.
// It holds the document's views, its undo history and modified flag, its place in the document
// tree (parent and child documents) and its attachment; KEPCore::DocumentAggBaseClass is the class
// object (0x80000011) that makes it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "framework/document/DocumentInterfaces.h"
#include "framework/document/DocumentSite.h"
#include "framework/document/EventHandler.h"
#include "framework/executor/Executor.h"
#include "kep/events/Subject.h"
#include "platform/ComObject.h"

namespace KEPCore {

class CDocBase : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                 public IDocument,
                 public DocumentSite,
                 public KEP::EventHandler,
                 public KEP::Subject,
                 public Executor {
 public:
  // Messages of the document's table: Undo and Redo (their ids carry the document class's dynamic
  // id in the high half) and open-view.
  static constexpr std::uint16_t kUndoMessage = 0xF000;
  static constexpr std::uint16_t kRedoMessage = 0xF001;
  static constexpr std::uint32_t kOpenViewMessage = 0x80010000u;
  // The dynamic id of the framework's document-command GUID, which the table's Undo and Redo ids
  // start from.
  static std::uint16_t DocumentCommandBase();

  // Takes the manager, class and site the document lives in; asks the manager for the host, the
  // site for the parent document and the framework for the auxiliary object (class 0x80000026).
  void Initialise(IDocManager* manager, IDocumentClass* documentClass, IDocumentSite* site);

  HRESULT GetDocumentClass(IDocumentClass** out) override;
  HRESULT GetDocManager(IDocManager** out) override;
  HRESULT GetHost(IAppHost** out) override;
  HRESULT GetParentDocument(IDocument** out) override;
  HRESULT GetRootDocument(IDocument** out) override;
  HRESULT IsModified(VARIANT_BOOL* modified) override;
  HRESULT SetModified(VARIANT_BOOL modified) override;
  HRESULT OpenView(KEPId viewClassId, IViewFrameFactory* frames, IDocView** out) override;
  // OpenView with the view frame service (class 0x80000010) when one is registered; without it
  // views are made without frames.
  HRESULT OpenViewInDefaultFrame(KEPId viewClassId, IDocView** out) override;
  HRESULT CreateDefaultView() override;
  HRESULT FindView(KEPId viewClassId, IDocView** out) override;
  // Runs once: clears the history, closes the views and the child documents, releases the
  // attachment, tells the client document (OnClose) and leaves the owning site.
  HRESULT Close() override;
  HRESULT GetViewCount(std::int32_t* count) override;
  HRESULT ForEachDocument(IDocumentAction* action) override;
  HRESULT Activate() override;
  HRESULT SaveToStorage(IStorage*) override { return E_NOTIMPL; }
  HRESULT LoadFromStorage(IStorage*) override { return E_NOTIMPL; }
  HRESULT RestoreViews() override { return E_NOTIMPL; }
  HRESULT IsForeignView(IDocView* view) override;
  HRESULT IsForeignToDescendants(IDocView* view) override;
  HRESULT SetAttachment(IUnknown* attachment) override;
  HRESULT GetAttachment(IUnknown** out) override;
  HRESULT Reserved1() override { return S_OK; }
  HRESULT Reserved2() override { return S_OK; }

  // Runs the action through the history, then tells the client document (OnExecuted). S_OK.
  HRESULT Execute(KEP::IAction* action) override;
  // Holds the document on the subject while it subscribes to it, as the event handler does.
  HRESULT OnAttach(ISubject* subject) override;
  KEP::HandlerTableEntry* FindEntry(const KEP::EventTrigger& trigger,
                                    KEP::EventHandlerBase** object) override {
    return FindIn(mTable.data(), trigger, object);
  }
  void ForEachEntry(KEP::TableEntryAction& action) override {
    KEP::HandlerTable::ForEach(mTable.data(), action);
  }
  // The Undo and Redo message ids of this document.
  std::uint32_t UndoMessageId() const { return mTable[0].id.value & 0xFFFFFFFFu; }
  std::uint32_t RedoMessageId() const { return mTable[1].id.value & 0xFFFFFFFFu; }

  // Holds the document's notifications (modified, about to be saved) while above 0.
  void HoldNotifications() { ++mSuspendCount; }
  void ReleaseNotifications() { --mSuspendCount; }
  bool IsClosed() const { return mClosed; }

  // The runtime type name of CDocBase*.
  virtual const char* GetTypeName();

 protected:
  CDocBase();
  ~CDocBase() override;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<CDocBase, ISubject, IDocument, IDocumentSite, IMessageHandler, IObserver,
                              IKEPCommandHandler>();
  }

  void ModifiedHook() override;
  void PendingFlushHook() override {}
  void ModifiedBitsHook(std::uint8_t bits) override {
    mModified = static_cast<std::uint8_t>(mModified | bits);
  }

  // The client document, when it answers I.
  template <class I>
  rw::ComPtr<I> Outer() {
    rw::ComPtr<I> result;
    if (IUnknown* outer = OuterUnknown()) outer->QueryInterface(I::kIid, rw::GetterAddRefs(result));
    return result;
  }
  IDocument* Self() { return this; }
  const std::vector<rw::ComPtr<IDocView>>& Views() const { return mViews; }

 private:
  rw::ComPtr<IDocView> CreateView(IDocViewClass* viewClass, IViewFrameFactory* frames);
  // Gives the table the document class's own Undo and Redo ids.
  void RebaseTable();
  std::int32_t OnUndoMessage(IMessage* message);
  std::int32_t OnRedoMessage(IMessage* message);
  std::int32_t OnOpenViewMessage(IMessage* message);

  // Each document holds its own table, re-based to its class, so that classes never answer one
  // another's ids.
  std::array<KEP::HandlerTableEntry, 4> mTable;

  rw::ComPtr<IDocument> mParent;
  rw::ComPtr<IDocManager> mManager;
  rw::ComPtr<IDocumentClass> mClass;
  rw::ComPtr<IDocumentSite> mSite;
  IAppHost* mHost = nullptr;
  rw::ComPtr<IUnknown> mAttachment;
  std::vector<rw::ComPtr<IDocView>> mViews;
  std::uint8_t mModified = 0;
  bool mClosed = false;
  rw::ComPtr<IUnknown> mAuxiliary;
};

// The class object of document bases (0x80000011), made by the application object for its host
// and document manager.
class DocumentAggBaseClass : public KEPClassObjectBase<IDocumentBaseClass> {
 public:
  static constexpr KEPId kClassId = DocumentClassIds::kDocumentBase;

  // A CRootDocBase (root non-zero) or CDocBase aggregated in `outer` and initialised for the
  // class and site; `out` gets the aggregate's own unknown. E_POINTER for a null out or outer.
  HRESULT CreateDocument(IUnknown* documentClass, IDocumentSite* site, IUnknown* outer, std::uint8_t root,
                         IUnknown** out) override;

 protected:
  DocumentAggBaseClass(IUnknown* host, IDocManager* manager);
  ~DocumentAggBaseClass() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<DocumentAggBaseClass, IDocumentBaseClass, IKEPClassObject>();
  }

 private:
  rw::ComPtr<IUnknown> mHost;
  rw::ComPtr<IDocManager> mManager;
};

// Totals the views of a document tree (pass it to ForEachDocument). It lives on the caller's
// stack: AddRef and Release count nothing.
class DocViewCounter final : public IDocumentAction {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(E_FAIL); }
  ULONG Release() override { return static_cast<ULONG>(E_FAIL); }
  HRESULT Execute(IDocument* document) override;
  std::int32_t Total() const { return mTotal; }

 private:
  std::int32_t mTotal = 0;
};

}  // namespace KEPCore
