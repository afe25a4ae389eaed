// The client document.
#include "framework/document/ClientDocument.h"

#include <string>

#include "framework/document/DocBase.h"
#include "kep/core/UniqueIdAllocator.h"
#include "kep/explorer/ClassHandler.h"
#include "kep/framework/Framework.h"
#include "kep/framework/ObjectFactory.h"

namespace KEP {

namespace {

// Builds a UTF-16 copy of the string's view so the storage calls can take a null-terminated wide
// path through c_str.
std::u16string FilePath(const KEP::String& path) { return std::u16string(path.View()); }

}  // namespace

Document::~Document() {
  // The id goes back to the allocator only when Allocate succeeded in AttachDocumentBase.
  if (mHasUniqueId) UniqueIdAllocatorAccessor::Get()->ReleaseId(mUniqueId);
}

bool Document::AttachDocumentBase(IUnknown* site, IUnknown* documentClass, bool root) {
  if (site != nullptr) {
    // A site that does not answer IDocument leaves mOwner null, and so does a null site.
    rw::ComPtr<IDocument> owner;
    site->QueryInterface(IDocument::kIid, rw::GetterAddRefs(owner));
    mOwner = owner.get();  // the owner outlives its child documents
  }
  mClass = documentClass;
  if (documentClass != nullptr)
    documentClass->QueryInterface(IDocumentClass::kIid, rw::GetterAddRefs(mClassInterface));
  // A failed allocation leaves mUniqueId at 0 and mHasUniqueId false, so the destructor releases
  // nothing. AttachExplorerNode then builds its node ids from 0.
  mHasUniqueId = SUCCEEDED(UniqueIdAllocatorAccessor::Get()->Allocate(&mUniqueId));

  rw::ComPtr<IDocumentBaseClass> bases;
  if (IObjectFactory* factory = ObjectFactoryAccessor::Get()) {
    factory->GetClassObject(KEPCore::DocumentClassIds::kDocumentBase, IDocumentBaseClass::kIid,
                            rw::GetterAddRefs(bases));
  }
  rw::ComPtr<IDocumentSite> documentSite;
  if (site != nullptr) site->QueryInterface(IDocumentSite::kIid, rw::GetterAddRefs(documentSite));
  // Without a factory or its document-base class object no base is made. The assertion below then
  // reports it and answers false, and Create returns null.
  if (bases) {
    // The document passes itself as ICustomDocument so the base can call back into it. The root
    // flag travels as 1 or 0.
    bases->CreateDocument(documentClass, documentSite.get(), static_cast<ICustomDocument*>(this),
                          root ? 1 : 0, rw::GetterAddRefs(mDocBase));
  }
  return RW_ASSERT_MSG(mDocBase, "mDocAggBase.IsValid()");
}

bool Document::OwnInterface(REFIID riid, void** ppv) {
  IUnknown* itf = nullptr;
  if (IsEqualGUID(riid, IMessageHandler::kIid)) itf = static_cast<IMessageHandler*>(this);
  if (IsEqualGUID(riid, IObserver::kIid)) itf = static_cast<IObserver*>(this);
  if (IsEqualGUID(riid, IKEPCommandHandler::kIid)) itf = static_cast<IKEPCommandHandler*>(this);
  if (IsEqualGUID(riid, IKEPObjectDomain::kIid)) itf = static_cast<IKEPObjectDomain*>(this);
  // On a miss ppv is left untouched, and InternalQueryInterface goes on to the document base.
  if (itf == nullptr) return false;
  itf->AddRef();
  *ppv = itf;
  return true;
}

template <class I>
I* Document::Cached(I*& slot) {
  // A lookup that fails leaves the slot null, so it is tried again on the next call. Once found,
  // the pointer is kept for good.
  if (slot == nullptr && mDocBase) {
    rw::ComPtr<I> found;
    mDocBase->QueryInterface(I::kIid, rw::GetterAddRefs(found));
    slot = found.get();  // kept without a reference: the base lives as long as this document
  }
  return slot;
}

IDocument* Document::GetDocument() { return Cached(mDocument); }
ISubject* Document::GetSubject() { return Cached(mSubject); }
KEPCore::IUndoHistory* Document::GetUndoHistory() {
  // A child document base does not answer IUndoHistory; its history is its executor part all the
  // same.
  if (Cached(mUndoHistory) == nullptr && GetDocument() != nullptr) {
    mUndoHistory = static_cast<KEPCore::CDocBase*>(GetDocument());
  }
  return mUndoHistory;
}

IAppHost* Document::GetHost() {
  // As with Cached, a host that could not be found is asked for again on every call.
  if (mHost == nullptr && GetDocument() != nullptr) {
    rw::ComPtr<IAppHost> host;
    GetDocument()->GetHost(rw::GetterAddRefs(host));
    mHost = host.get();
  }
  return mHost;
}

IDocument* Document::GetRootDocument() {
  if (GetDocument() == nullptr) return nullptr;
  rw::ComPtr<IDocument> root;
  GetDocument()->GetRootDocument(rw::GetterAddRefs(root));
  // The ComPtr drops its reference on return, so the pointer handed out carries no reference.
  return root.get();
}

HRESULT Document::GetTitle(KEP::IOVAString** title) {
  if (title == nullptr) return E_POINTER;
  *title = mTitle.GetInterface();
  return S_OK;
}

HRESULT Document::CanClose(VARIANT_BOOL* canClose) {
  if (canClose == nullptr) return E_POINTER;
  *canClose = 1;
  return S_OK;
}

HRESULT Document::ClientPointer(void** out) {
  // The out-pointer is cleared even though the call answers E_NOTIMPL, so a caller never reads an
  // unset pointer.
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT Document::ClientValue(int* out) {
  if (out != nullptr) *out = 0;
  return S_OK;
}

HRESULT Document::GetUndoHistory(KEPCore::IUndoHistory** out) {
  if (out == nullptr) return E_POINTER;
  *out = GetUndoHistory();
  if (*out != nullptr) (*out)->AddRef();
  // When no history is found, *out is null and the answer is E_FAIL.
  return *out != nullptr ? S_OK : E_FAIL;
}

HRESULT Document::Execute(KEP::IAction* action) {
  KEPCore::IUndoHistory* history = GetUndoHistory();
  return history != nullptr ? history->Execute(action) : E_FAIL;
}

HRESULT Document::OnAttach(ISubject* subject) {
  rw::ComPtr<IObserver> base;
  if (mDocBase) mDocBase->QueryInterface(IObserver::kIid, rw::GetterAddRefs(base));
  // The base's answer is ignored. The result is always the document's own EventHandler answer.
  if (base) base->OnAttach(subject);
  return KEP::EventHandler::OnAttach(subject);
}

HRESULT Document::OnNotify(ISubject* source, std::uint32_t event, std::int32_t cookie, std::int64_t param) {
  rw::ComPtr<IObserver> base;
  if (mDocBase) mDocBase->QueryInterface(IObserver::kIid, rw::GetterAddRefs(base));
  if (base) base->OnNotify(source, event, cookie, param);
  return KEP::EventHandler::OnNotify(source, event, cookie, param);
}

std::int32_t Document::HandleMessage(IMessage* message) {
  // Own handling runs only for messages AcceptsMessage takes: the handler table first, then
  // MessageHandler. The document base is asked only when neither took it, and a missing base gives
  // 0.
  if (AcceptsMessage(message) && (KEP::HandlerTable::DispatchMessage(this, message) != 0 ||
                                  KEP::MessageHandler::HandleMessage(message) != 0)) {
    return 1;
  }
  rw::ComPtr<IMessageHandler> base;
  if (mDocBase) mDocBase->QueryInterface(IMessageHandler::kIid, rw::GetterAddRefs(base));
  return base ? base->HandleMessage(message) : 0;
}

HRESULT Document::AttachExplorerNode(int kind) {
  rw::ComPtr<IExplorerNodeClass> nodeClass;
  // The unique id fills the high 32 bits and the kind the low 32. For example, id 5 and kind 3
  // give 0x0000000500000003. A negative kind is cast to 32 bits first, so -1 gives low bits
  // 0xFFFFFFFF with no carry into the id.
  const std::uint64_t nodeId =
      (static_cast<std::uint64_t>(mUniqueId) << 32) + static_cast<std::uint32_t>(kind);
  const HRESULT hr = ::ClassHandler::MakeNodeClass(
      static_cast<ICustomDocument*>(this), KEP::String("Document"), nodeId, 0, rw::GetterAddRefs(nodeClass));
  if (FAILED(hr)) return hr;
  // On a failed MakeNodeClass the document base is never touched.
  if (GetDocument() != nullptr) GetDocument()->SetAttachment(nodeClass.get());
  return S_OK;
}

bool Document::IsModified() {
  // Without a document base this answers false.
  VARIANT_BOOL modified = 0;
  if (GetDocument() != nullptr) GetDocument()->IsModified(&modified);
  return modified != 0;
}

void Document::SetModified(bool modified) {
  // A true value goes over as VARIANT_BOOL -1.
  if (GetDocument() != nullptr) GetDocument()->SetModified(modified ? -1 : 0);
}

void Document::SendDocumentMessage(std::uint32_t code) {
  if (GetSubject() != nullptr) GetSubject()->Fire(code, 0);
}

void Document::EndUpdate() {
  // Example: two BeginUpdate calls raise the count to 2. The first EndUpdate leaves 1 and sends
  // nothing; the second reaches 0 and sends one contents-changed message.
  if (--mUpdateCount == 0) SendDocumentMessage(KEPCore::DocumentEvents::kContentsChanged);
}

void Document::NotifyContentsChanged() {
  if (mUpdateCount == 0) SendDocumentMessage(KEPCore::DocumentEvents::kContentsChanged);
}

void Document::SetTitle(const KEP::String& title) {
  mTitle = title;
  SendDocumentMessage(KEPCore::DocumentEvents::kTitleChanged);
}

void Document::TakePath(const KEP::String& path) {
  mPath = path;
  // The title becomes the whole path, not just the file name.
  mTitle = path;
  SendDocumentMessage(KEPCore::DocumentEvents::kTitleChanged);
  SendDocumentMessage(KEPCore::DocumentEvents::kPathChanged);
}

HRESULT Document::SaveToStorage(IStorage* storage) {
  if (!SaveContents(storage)) {
    storage->Revert();
    return E_FAIL;
  }
  // The document is saved only once the file holds it: a commit that fails (a full disk, a
  // folder gone) leaves it modified, so that nothing tells the user the changes are safe.
  const HRESULT committed = storage->Commit(0);
  if (FAILED(committed)) return committed;
  // The modified flag is cleared only after the commit succeeded.
  SetModified(false);
  return S_OK;
}

HRESULT Document::SetPathName(KEP::IOVAString* path) {
  TakePath(KEP::String(path));
  return S_OK;
}

HRESULT Document::SetUntitledNumber(std::int32_t number) {
  // Number 3 gives the title "Untitled 3"; the path is left as it was.
  SetTitle(KEP::String("Untitled " + std::to_string(number)));
  return S_OK;
}

HRESULT Document::OpenFile(KEP::IOVAString* path, IUnknown*, std::uint32_t flags) {
  const KEP::String file(path);
  rw::ComPtr<IStorage> storage;
  // The file is opened read-only, and other openers are denied write access while it is held.
  HRESULT hr = StgOpenStorage(FilePath(file).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                              rw::GetterAddRefs(storage));
  // Only file-not-found combined with kCreateIfMissing creates the file. Any other failure returns
  // at the check below with the title and path unchanged.
  if (hr == STG_E_FILENOTFOUND && (flags & kCreateIfMissing) != 0) {
    hr = StgCreateDocfile(FilePath(file).c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                          rw::GetterAddRefs(storage));
    if (FAILED(hr)) return hr;
    TakePath(file);
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  TakePath(file);
  // The path is already taken at this point, and contents-changed is sent even when LoadContents
  // fails, so listeners refresh after a partial load.
  const bool loaded = LoadContents(storage.get());
  SendDocumentMessage(KEPCore::DocumentEvents::kContentsChanged);
  return loaded ? S_OK : E_FAIL;
}

HRESULT Document::SaveFile() {
  rw::ComPtr<IStorage> storage;
  const HRESULT hr = StgOpenStorage(FilePath(mPath).c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                    nullptr, 0, rw::GetterAddRefs(storage));
  if (FAILED(hr)) return hr;
  return SaveToStorage(storage.get());
}

HRESULT Document::SaveFileAs(KEP::IOVAString* path, IUnknown*, std::uint32_t flags) {
  const KEP::String file(path);
  rw::ComPtr<IStorage> storage;
  const HRESULT hr =
      StgCreateDocfile(FilePath(file).c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                       rw::GetterAddRefs(storage));
  if (FAILED(hr)) return hr;
  // Without kRename the document keeps its path and title. The save below still clears the
  // modified flag once it is committed.
  if ((flags & kRename) != 0) TakePath(file);
  return SaveToStorage(storage.get());
}

}  // namespace KEP
