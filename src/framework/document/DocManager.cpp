// The document manager.
#include "framework/document/DocManager.h"

#include <new>

#include "framework/document/ComHelpers.h"
#include "kep/core/KEPX.h"
#include "kep/framework/Framework.h"
#include "kep/framework/ObjectFactory.h"
#include "platform/Assert.h"

namespace KEPCore {

using doc::As;
using doc::HandOut;
using doc::HandOutMade;

namespace {

RegisterClassObject<KEPAggregatableClass<DocManager>> sDocManagerClass;

constexpr std::uint32_t kHiddenFromFileLists = 0x1;
constexpr std::uint32_t kDefaultClass = 0x2;

KEP::String ClassName(IDocumentClass* documentClass) {
  rw::ComPtr<ICustomDocumentClass> custom = As<ICustomDocumentClass>(documentClass);
  rw::ComPtr<KEP::IOVAString> name;
  if (custom) custom->GetName(rw::GetterAddRefs(name));
  return name ? KEP::String(name.get()) : KEP::String();
}

std::uint32_t ClassFlags(IDocumentClass* documentClass) {
  rw::ComPtr<ICustomDocumentClass> custom = As<ICustomDocumentClass>(documentClass);
  std::uint32_t flags = 0;
  if (custom) custom->GetFlags(&flags);
  return flags;
}

// Walks the view classes for the one whose name is sought, ignoring letter case.
class FindViewClassAction final : public IViewClassAction {
 public:
  explicit FindViewClassAction(KEP::String name) : mName(std::move(name)) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(E_FAIL); }
  ULONG Release() override { return static_cast<ULONG>(E_FAIL); }
  HRESULT Execute(IDocViewClass* viewClass) override {
    rw::ComPtr<KEP::IOVAString> name;
    if (viewClass == nullptr || FAILED(viewClass->GetName(rw::GetterAddRefs(name))) || !name) return 0;
    if (!KEP::String(name.get()).IsEqualNoCase(mName)) return 0;
    mFound = viewClass;
    return 1;
  }
  const rw::ComPtr<IDocViewClass>& Found() const { return mFound; }

 private:
  KEP::String mName;
  rw::ComPtr<IDocViewClass> mFound;
};

}  // namespace

// Follows GetParentDocument upward until a document has no parent; each step swaps in the parent's
// reference, so only the top document's reference is handed out.
HRESULT TopOfTree(IDocument* document, IDocument** out) {
  rw::ComPtr<IDocument> current(document);
  while (current) {
    rw::ComPtr<IDocument> parent;
    current->GetParentDocument(rw::GetterAddRefs(parent));
    if (!parent) break;
    current = parent;
  }
  HandOut(current.get(), out);
  return current ? S_OK : S_FALSE;
}

DocManager::~DocManager() = default;

// The manager holds the host without a reference, so one is added here for the caller.
HRESULT DocManager::GetHost(IAppHost** out) {
  if (out == nullptr) return E_POINTER;
  *out = mHost;
  if (mHost != nullptr) mHost->AddRef();
  return S_OK;
}

HRESULT DocManager::GetActiveView(IDocView** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IViewFrameFactory* frames = ViewFrameServiceAccessor::Get();
  if (frames == nullptr) return S_FALSE;
  rw::ComPtr<IDocViewFrame> frame;
  frames->GetActiveFrame(rw::GetterAddRefs(frame));
  if (!frame) return S_FALSE;
  rw::ComPtr<IUnknown> view;
  frame->GetActiveView(rw::GetterAddRefs(view));
  // A frame with no active view counts as success with a null result; S_FALSE means either there
  // is no frame or the active view does not answer IDocView.
  if (!view) return S_OK;
  return SUCCEEDED(view->QueryInterface(IDocView::kIid, reinterpret_cast<void**>(out))) ? S_OK : S_FALSE;
}

HRESULT DocManager::GetActiveDocument(IDocument** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  rw::ComPtr<IDocView> view;
  GetActiveView(rw::GetterAddRefs(view));
  if (!view) return S_FALSE;
  // GetDocument's own result is ignored: once a view exists the call answers S_OK, even if the
  // view left `out` null.
  view->GetDocument(out);
  return S_OK;
}

HRESULT DocManager::GetActiveRootDocument(IDocument** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  rw::ComPtr<IDocument> active;
  GetActiveDocument(rw::GetterAddRefs(active));
  if (!active) return S_FALSE;
  // Closing and message routing use this root of the active document's tree, not the active
  // document itself.
  return TopOfTree(active.get(), out);
}

HRESULT DocManager::RegisterDocumentClass(IDocumentClass* documentClass) {
  if (documentClass == nullptr) return E_POINTER;
  // Names compare without regard to letter case, so a class named "Text" is refused with E_FAIL
  // once "TEXT" is registered; the host hears only of classes that were added.
  const KEP::String name = ClassName(documentClass);
  for (const auto& known : mClasses) {
    if (ClassName(known.get()).IsEqualNoCase(name)) return E_FAIL;
  }
  mClasses.emplace_back(documentClass);
  if (mHost != nullptr) mHost->OnDocumentClassRegistered(documentClass);
  return S_OK;
}

HRESULT DocManager::RegisterDocumentClasses(const GUID* category) {
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  if (factory == nullptr) return E_FAIL;
  rw::ComPtr<IEnumClassObjects> classObjects;
  // A failed or empty enumeration is not an error: nothing is registered and the call still
  // answers S_OK. Only a missing object factory gives E_FAIL.
  if (FAILED(factory->EnumCategory(category, rw::GetterAddRefs(classObjects))) || !classObjects) return S_OK;
  std::vector<rw::ComPtr<IDocumentClass>> found;
  rw::ComPtr<IKEPClassObject> classObject;
  // Every candidate is collected before any is registered, so registration cannot disturb the
  // enumerator. A duplicate's E_FAIL from RegisterDocumentClass is dropped.
  while (classObjects->Next(1, rw::GetterAddRefs(classObject), nullptr) == S_OK && classObject) {
    if (rw::ComPtr<IDocumentClass> documentClass = As<IDocumentClass>(classObject.get())) {
      found.push_back(documentClass);
    }
  }
  for (const auto& documentClass : found) RegisterDocumentClass(documentClass.get());
  const auto classes = mClasses;  // the calls below may reach back into the manager
  // Every registered class is told it has no parent, including classes registered by earlier
  // calls.
  for (const auto& documentClass : classes) {
    if (rw::ComPtr<ICustomDocumentClass> custom = As<ICustomDocumentClass>(documentClass.get())) {
      custom->SetParentClass(nullptr);
    }
  }
  return S_OK;
}

HRESULT DocManager::GetDocumentClassCount(std::uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<std::uint32_t>(mClasses.size());
  return S_OK;
}

HRESULT DocManager::FindDocumentClass(KEP::IOVAString* name, IDocumentClass** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const KEP::String wanted(name);
  for (const auto& documentClass : mClasses) {
    if (ClassName(documentClass.get()).IsEqualNoCase(wanted)) {
      HandOut(documentClass.get(), out);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT DocManager::FindDocumentClassById(const GUID* classGuid, IDocumentClass** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (classGuid == nullptr) return E_FAIL;
  for (const auto& documentClass : mClasses) {
    rw::ComPtr<IDocumentClassIdentity> identity = As<IDocumentClassIdentity>(documentClass.get());
    const GUID* guid = nullptr;
    if (identity && SUCCEEDED(identity->GetClassGuid(&guid)) && guid != nullptr &&
        IsEqualGUID(*guid, *classGuid)) {
      HandOut(documentClass.get(), out);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT DocManager::EnumDocumentClasses(IEnumDocumentClasses** out) {
  return HandOutMade(out, [&] { return MakeDocumentClassEnum(mClasses); });
}

HRESULT DocManager::EnumFileDescriptions(std::uint32_t mask, IEnumDocFileDescr** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    FileDescriptionList list;
    for (const auto& documentClass : mClasses) {
      // Bit 0 of a class's flags hides it. Each remaining class filters its descriptions by
      // `mask`, and AddMatching filters them again by the same mask.
      if ((ClassFlags(documentClass.get()) & kHiddenFromFileLists) != 0) continue;
      rw::ComPtr<IEnumDocFileDescr> descriptions;
      documentClass->EnumFileDescriptions(mask, rw::GetterAddRefs(descriptions));
      if (!descriptions) continue;
      rw::ComPtr<IDocFileDescr> description;
      while (descriptions->Next(1, rw::GetterAddRefs(description), nullptr) == S_OK && description) {
        list.AddMatching(description.get(), mask);
      }
    }
    return list.HandOut(out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

rw::ComPtr<IDocumentClass> DocManager::ChooseClass(const GUID* classGuid) {
  // With a GUID only that class is chosen, and an unknown GUID gives null with no fallback. With a
  // null GUID the first registered class whose flags have bit 1 set is chosen.
  if (classGuid != nullptr) {
    rw::ComPtr<IDocumentClass> found;
    FindDocumentClassById(classGuid, rw::GetterAddRefs(found));
    return found;
  }
  for (const auto& documentClass : mClasses) {
    if ((ClassFlags(documentClass.get()) & kDefaultClass) != 0) return documentClass;
  }
  return nullptr;
}

std::int32_t DocManager::OpenDocumentsOf(IDocumentClass* documentClass) const {
  std::int32_t count = 0;
  // Counts only the manager's top-level documents, matching their class by pointer identity.
  for (const auto& document : Documents()) {
    rw::ComPtr<IDocumentClass> itsClass;
    document->GetDocumentClass(rw::GetterAddRefs(itsClass));
    if (itsClass.get() == documentClass) ++count;
  }
  return count;
}

rw::ComPtr<IDocument> DocManager::CreateInSite(IDocumentClass* documentClass, IDocumentSite* site,
                                               std::uint32_t flags) {
  rw::ComPtr<ICustomDocumentClass> custom = As<ICustomDocumentClass>(documentClass);
  if (!custom) return nullptr;
  rw::ComPtr<IUnknown> object;
  // The client class makes the object; an object that does not answer IDocument yields null and is
  // not added to the site.
  custom->CreateDocument(this, site, flags, rw::GetterAddRefs(object));
  rw::ComPtr<IDocument> document = As<IDocument>(object.get());
  if (!document) return nullptr;
  // The AddDocument result is ignored. Each child class then gets one document in the new
  // document's own site, built recursively in the same way. If the new document does not answer
  // IDocumentSite, no child documents are made.
  site->AddDocument(document.get());
  rw::ComPtr<IEnumDocumentClasses> children;
  documentClass->EnumChildClasses(rw::GetterAddRefs(children));
  if (!children) return document;
  rw::ComPtr<IDocumentClass> child;
  while (children->Next(1, rw::GetterAddRefs(child), nullptr) == S_OK && child) {
    if (rw::ComPtr<IDocumentSite> childSite = As<IDocumentSite>(document.get())) {
      CreateInSite(child.get(), childSite.get(), flags);
    }
  }
  return document;
}

HRESULT DocManager::CreateDocument(const GUID* classGuid, IDocument** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  rw::ComPtr<IDocumentClass> documentClass = ChooseClass(classGuid);
  if (!documentClass) return E_FAIL;
  // The limit stays 0 when the class does not answer ICustomDocumentClass or does not set it, and
  // then every request is refused. With a limit of 2 and two open documents of the class, 2 >= 2
  // refuses a third.
  std::int32_t limit = 0;
  if (rw::ComPtr<ICustomDocumentClass> custom = As<ICustomDocumentClass>(documentClass.get())) {
    custom->GetMaxDocuments(&limit);
  }
  if (OpenDocumentsOf(documentClass.get()) >= limit) return KEP_E_TOO_MANY_DOCUMENTS_OPEN;
  rw::ComPtr<IDocument> document = CreateInSite(documentClass.get(), this, 0);
  if (!document) return E_FAIL;
  if (rw::ComPtr<IUntitledDocument> untitled = As<IUntitledDocument>(document.get())) {
    // Pre-increment: the first numbered document gets 1. The counter only grows; it is never
    // reset, and documents that do not answer IUntitledDocument do not advance it.
    untitled->SetUntitledNumber(++mUntitledCounter);
  }
  // OnNewDocument runs after the document and its children are in their sites and after numbering.
  if (rw::ComPtr<ICustomDocument> custom = As<ICustomDocument>(document.get())) custom->OnNewDocument();
  HandOut(document.get(), out);
  return S_OK;
}

HRESULT DocManager::UnsupportedOperation() {
  // This slot always asserts and answers E_FAIL.
  RW_ASSERT_MSG(false, "0");
  return E_FAIL;
}

HRESULT DocManager::CloseActiveDocument() {
  rw::ComPtr<IDocument> root;
  GetActiveRootDocument(rw::GetterAddRefs(root));
  if (!root) return S_FALSE;
  rw::ComPtr<ICustomDocument> custom = As<ICustomDocument>(root.get());
  VARIANT_BOOL canClose = 0;
  // canClose starts at 0, so a root document that does not answer ICustomDocument, or does not set
  // the value, is left open and the call answers S_FALSE.
  if (custom) custom->CanClose(&canClose);
  if (canClose == 0) return S_FALSE;
  root->Close();
  return S_OK;
}

HRESULT DocManager::CloseAllDocuments() {
  // Always works on the front document. The first refusal stops the loop with S_FALSE, leaving
  // that document and the ones after it open.
  while (!Documents().empty()) {
    rw::ComPtr<IDocument> first = Documents().front();
    rw::ComPtr<ICustomDocument> custom = As<ICustomDocument>(first.get());
    VARIANT_BOOL canClose = 0;
    if (custom) custom->CanClose(&canClose);
    if (canClose == 0) return S_FALSE;
    first->Close();
    // A document whose close leaves it in the list would be asked forever.
    if (!Documents().empty() && Documents().front() == first) return S_FALSE;
  }
  return S_OK;
}

HRESULT DocManager::Shutdown() {
  // Documents are closed and handlers cleared before any class shuts down.
  CloseDocuments();
  ClearHandlers();
  while (!mClasses.empty()) {
    rw::ComPtr<IDocumentClass> first = mClasses.front();
    // Each class gets OnShutdown before Shutdown. The front entry is erased only if it is still
    // the same class, because those calls may already have changed the list.
    if (rw::ComPtr<ICustomDocumentClass> custom = As<ICustomDocumentClass>(first.get())) custom->OnShutdown();
    first->Shutdown();
    if (!mClasses.empty() && mClasses.front() == first) mClasses.erase(mClasses.begin());
  }
  return S_OK;
}

HRESULT DocManager::FindViewClass(KEP::IOVAString* name, IDocViewClass** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  FindViewClassAction action{KEP::String(name)};
  // One action object is shared by all classes; the search stops at the first class whose walk
  // recorded a match, in registration order.
  const auto classes = mClasses;
  for (const auto& documentClass : classes) {
    // The walk itself is left to each class; the action answers 1 only on a case-insensitive name
    // match, and a view class whose name cannot be read is passed over.
    documentClass->ForEachViewClass(&action);
    if (action.Found()) {
      HandOut(action.Found().get(), out);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT DocManager::FindDocument(KEP::IOVAString* title, IDocument** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const KEP::String wanted(title);
  // Only top-level documents are searched. Documents that do not answer ICustomDocument, or give
  // no title, never match.
  for (const auto& document : Documents()) {
    rw::ComPtr<ICustomDocument> custom = As<ICustomDocument>(document.get());
    rw::ComPtr<KEP::IOVAString> itsTitle;
    if (custom) custom->GetTitle(rw::GetterAddRefs(itsTitle));
    if (itsTitle && KEP::String(itsTitle.get()).IsEqualNoCase(wanted)) {
      HandOut(document.get(), out);
      break;
    }
  }
  // The result is S_OK whether or not a document matched; a null `out` means none did.
  return S_OK;
}

HRESULT DocManager::NotifyDocumentClasses() {
  // The list is copied first, because the notified classes may call back into the manager and
  // change mClasses.
  const auto classes = mClasses;
  for (const auto& documentClass : classes) {
    if (rw::ComPtr<ICustomDocumentClass> custom = As<ICustomDocumentClass>(documentClass.get()))
      custom->Notify();
  }
  return S_OK;
}

std::int32_t DocManager::HandleMessage(IMessage* message) {
  if (message == nullptr) return 0;
  std::uint32_t flags = 0;
  message->GetFlags(&flags);
  if ((flags & kToManager) == 0) {
    rw::ComPtr<IDocument> root;
    GetActiveRootDocument(rw::GetterAddRefs(root));
    rw::ComPtr<IMessageHandler> handler = As<IMessageHandler>(root.get());
    return handler ? handler->HandleMessage(message) : 0;
  }
  // Messages for the manager pass the AcceptsMessage filter first. A non-zero answer from the
  // manager's own table ends handling with 1; otherwise the base message handler gets the message.
  if (!AcceptsMessage(message)) return 0;
  if (KEP::HandlerTable::DispatchMessage(this, message) != 0) return 1;
  return KEP::MessageHandler::HandleMessage(message);
}

HRESULT DocManager::RegisterObjects() {
  const auto classes = mClasses;
  // Every class is told to register (true) or revoke (false), in list order; their results are
  // ignored and the call always answers S_OK.
  for (const auto& documentClass : classes) documentClass->Register(true);
  return S_OK;
}

HRESULT DocManager::RevokeObjects() {
  const auto classes = mClasses;
  for (const auto& documentClass : classes) documentClass->Register(false);
  return S_OK;
}

}  // namespace KEPCore
