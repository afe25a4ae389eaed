// The document base, its class object and the view counter.
#include "framework/document/DocBase.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "framework/document/ComHelpers.h"
#include "framework/document/DocManager.h"
#include "framework/document/RootDocBase.h"
#include "kep/core/DynamicIdFactory.h"
#include "kep/framework/ObjectFactory.h"

namespace KEPCore {

using doc::As;
using doc::FlagsOf;
using doc::HandOut;

namespace {

// The id of the view's class, or 0 when the view gives no class or GetId writes nothing; FindView
// compares this id with the requested one, so such a view can only match a request for id 0.
KEPId ViewClassIdOf(IDocView* view) {
  rw::ComPtr<IDocViewClass> viewClass;
  view->GetViewClass(rw::GetterAddRefs(viewClass));
  KEPId id = 0;
  if (viewClass) viewClass->GetId(&id);
  return id;
}

// Brings the view's window to the top, when the view has a frame with a window.
void ActivateView(IDocView* view) {
  // A view that is not also a frame is left alone, and a frame is raised only when it hands back a
  // window.
  rw::ComPtr<IDocViewFrame> frame = As<IDocViewFrame>(view);
  if (!frame) return;
  rw::ComPtr<IViewWindow> window;
  frame->GetWindow(rw::GetterAddRefs(window));
  if (window) window->RaiseToTop();
}

}  // namespace

namespace {
// {12DD8B00-F6B7-11D2-B853-008048C36FE8}
constexpr GUID kDocumentCommandGuid{
    0x12DD8B00, 0xF6B7, 0x11D2, {0xB8, 0x53, 0x00, 0x80, 0x48, 0xC3, 0x6F, 0xE8}};

// The GUID's 16-bit dynamic id from the framework's id factory, or 0 unless IdForGuid writes one.
std::uint16_t DynamicIdOf(const GUID& guid) {
  std::uint16_t id = 0;
  DynamicIdFactoryAccessor::Get()->IdForGuid(&guid, &id);
  return id;
}

// The table entry stores this function's address, so the id is worked out by a call: the
// document-command base goes in the high 16 bits and Low in the low 16 bits. For example, a base
// of 0x0012 with kUndoMessage 0xF000 gives 0x0012F000.
template <std::uint16_t Low>
std::uint32_t DocumentCommandMessage() {
  return (static_cast<std::uint32_t>(CDocBase::DocumentCommandBase()) << 16) | Low;
}
}  // namespace

// Looked up again on every call, not cached.
std::uint16_t CDocBase::DocumentCommandBase() { return DynamicIdOf(kDocumentCommandGuid); }

// Undo and Redo must stay the first two entries, because UndoMessageId and RedoMessageId read
// mTable[0] and mTable[1]; EndOfTable closes the table for the lookups.
CDocBase::CDocBase()
    : KEP::Subject(nullptr),
      mTable{
          KEP::MessageEntry<CDocBase, &CDocBase::OnUndoMessage>(&DocumentCommandMessage<kUndoMessage>,
                                                                0xFFFF),
          KEP::MessageEntry<CDocBase, &CDocBase::OnRedoMessage>(&DocumentCommandMessage<kRedoMessage>,
                                                                0xFFFF),
          KEP::MessageEntry<CDocBase, &CDocBase::OnOpenViewMessage>(&KEP::FixedId<kOpenViewMessage>, 0xFFFF),
          KEP::EndOfTable()} {
  // Resolve runs on the table as built here; Initialise re-bases it later through RebaseTable.
  KEP::HandlerTable::Resolve(mTable.data());
}

CDocBase::~CDocBase() = default;

// Moves the Undo and Redo ids from the framework's base to the class's dynamic id. For example,
// with a class id of 0x0034, Undo would go from 0x0012F000 to 0x0034F000.
void CDocBase::RebaseTable() {
  rw::ComPtr<IDocumentClassIdentity> identity = As<IDocumentClassIdentity>(mClass.get());
  const GUID* classGuid = nullptr;
  if (!identity || FAILED(identity->GetClassGuid(&classGuid)) || classGuid == nullptr)
    return;  // keeps the framework's ids
  KEP::HandlerTable::RebaseCommandIds(mTable.data(), DocumentCommandBase(), DynamicIdOf(*classGuid));
}

HRESULT CDocBase::OnAttach(ISubject* subject) {
  // The hold keeps the client document referenced until the base OnAttach returns, so a release
  // made while subscribing cannot free it mid-call.
  rw::ComPtr<IUnknown> hold(OuterUnknown());
  return KEP::EventHandler::OnAttach(subject);
}

// Reports 0 (handled) whatever the history did; OnRedoMessage below does the same.
std::int32_t CDocBase::OnUndoMessage(IMessage*) {
  Executor::Undo();
  return 0;
}

std::int32_t CDocBase::OnRedoMessage(IMessage*) {
  Executor::Redo();
  return 0;
}

// The first integer argument is the view class id. Returns 1 when there is no argument or no view
// came of it, and 0 once a view exists.
std::int32_t CDocBase::OnOpenViewMessage(IMessage* message) {
  rw::ComPtr<IMessageArguments> arguments = As<IMessageArguments>(message);
  const std::int32_t* values = nullptr;
  std::uint32_t count = 0;
  if (!arguments || FAILED(arguments->GetValues(&values, &count)) || count < 1 || values == nullptr) return 1;
  rw::ComPtr<IDocView> view;
  OpenViewInDefaultFrame(static_cast<KEPId>(values[0]), rw::GetterAddRefs(view));
  return view ? 0 : 1;
}

// Names the pointer type, so a derived document that does not override this reports the same name.
const char* CDocBase::GetTypeName() { return typeid(CDocBase*).name(); }

// Must run before the document is used. mHost is kept as a raw pointer, while the others are held.
// The parent is the site only when the site itself answers IDocument. The auxiliary object is
// aggregated into the client's outer unknown and is skipped when the object is not aggregated.
void CDocBase::Initialise(IDocManager* manager, IDocumentClass* documentClass, IDocumentSite* site) {
  mManager = manager;
  if (mManager) {
    rw::ComPtr<IAppHost> host;
    mManager->GetHost(rw::GetterAddRefs(host));
    mHost = host.get();  // the manager's host outlives its documents
  }
  mClass = documentClass;
  mSite = site;
  mParent = As<IDocument>(site);
  // RebaseTable reads mClass, so it has to come after mClass is set.
  RebaseTable();
  if (IObjectFactory* factory = ObjectFactoryAccessor::Get();
      factory != nullptr && OuterUnknown() != nullptr) {
    factory->CreateInstance(OuterUnknown(), DocumentClassIds::kAuxiliary, IID_IUnknown,
                            rw::GetterAddRefs(mAuxiliary));
  }
}

HRESULT CDocBase::GetDocumentClass(IDocumentClass** out) { return HandOut(mClass.get(), out); }
HRESULT CDocBase::GetDocManager(IDocManager** out) { return HandOut(mManager.get(), out); }
HRESULT CDocBase::GetHost(IAppHost** out) { return HandOut(mHost, out); }
HRESULT CDocBase::GetParentDocument(IDocument** out) { return HandOut(mParent.get(), out); }

// S_OK whenever out is valid; what lands in *out is what TopOfTree finds from this document.
HRESULT CDocBase::GetRootDocument(IDocument** out) {
  if (out == nullptr) return E_POINTER;
  TopOfTree(Self(), out);
  return S_OK;
}

// Follows the VARIANT_BOOL convention: -1 for true, 0 for false.
HRESULT CDocBase::IsModified(VARIANT_BOOL* modified) {
  if (modified == nullptr) return E_POINTER;
  *modified = mModified != 0 ? -1 : 0;
  return S_OK;
}

// Any non-zero value is stored as 1; ModifiedBitsHook may OR further bits into it later.
HRESULT CDocBase::SetModified(VARIANT_BOOL modified) {
  mModified = modified != 0 ? 1 : 0;
  return S_OK;
}

// Gives the first view in opening order whose class id matches. When none matches, the result is
// S_FALSE and *out stays null.
HRESULT CDocBase::FindView(KEPId viewClassId, IDocView** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const auto& view : mViews) {
    if (ViewClassIdOf(view.get()) == viewClassId) return HandOut(view.get(), out);
  }
  return S_FALSE;
}

// The view is listed and indexed before its frame is made and before it joins the handler and
// observer lists.
rw::ComPtr<IDocView> CDocBase::CreateView(IDocViewClass* viewClass, IViewFrameFactory* frames) {
  rw::ComPtr<IAppHost> host;
  if (mManager) mManager->GetHost(rw::GetterAddRefs(host));
  rw::ComPtr<IDocView> view;
  viewClass->CreateView(Self(), rw::GetterAddRefs(view));
  const std::uint32_t flags = FlagsOf(viewClass);
  if (!view) return nullptr;  // a view class that made nothing adds nothing
  mViews.push_back(view);
  // Every view is renumbered from 0 on each add, so a view's index always equals its place in
  // mViews; a third view gets 2.
  for (std::size_t i = 0; i < mViews.size(); ++i) mViews[i]->SetIndex(static_cast<std::int32_t>(i));
  if (rw::ComPtr<IDocViewFrame> viewFrame = As<IDocViewFrame>(view.get()); viewFrame && frames != nullptr) {
    rw::ComPtr<IDocViewFrame> frame;
    // The view class's frame flag picks the kind of frame; the frame handed back is not kept here.
    frames->CreateFrame((flags & IDocViewClass::kFrameFlag) != 0, viewFrame.get(), rw::GetterAddRefs(frame));
  }
  // A view that answers IMessageHandler gets the document's messages, and one that answers
  // IObserver gets the events it fires.
  if (rw::ComPtr<IMessageHandler> handler = As<IMessageHandler>(view.get())) AddHandler(handler.get());
  if (rw::ComPtr<IObserver> observer = As<IObserver>(view.get())) Attach(observer.get());
  return view;
}

// Tries this document's class first. A single-instance view class reuses and raises its open view,
// while any other class always makes a new one. When the class does not know the id, the children
// are asked in order and the first to give a view wins. S_FALSE means no document opened one.
HRESULT CDocBase::OpenView(KEPId viewClassId, IViewFrameFactory* frames, IDocView** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  rw::ComPtr<IDocViewClass> viewClass;
  if (mClass && SUCCEEDED(mClass->GetViewClass(viewClassId, rw::GetterAddRefs(viewClass))) && viewClass) {
    const std::uint32_t flags = FlagsOf(viewClass.get());
    rw::ComPtr<IDocView> existing;
    FindView(viewClassId, rw::GetterAddRefs(existing));
    if ((flags & IDocViewClass::kSingleInstance) != 0 && existing) {
      ActivateView(existing.get());
      *out = existing.get();
      existing.get()->AddRef();
      return S_OK;
    }
    rw::ComPtr<IDocView> view = CreateView(viewClass.get(), frames);
    *out = view.get();
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
  // A copy of the child list, walked while the children open views.
  const auto children = Documents();
  for (const auto& child : children) {
    child->OpenView(viewClassId, frames, out);
    if (*out != nullptr) return S_OK;
  }
  return S_FALSE;
}

HRESULT CDocBase::OpenViewInDefaultFrame(KEPId viewClassId, IDocView** out) {
  return OpenView(viewClassId, ViewFrameServiceAccessor::Get(), out);
}

// Only the first view class flagged as default is used. E_FAIL comes back when there is no class,
// no enumerator or no default-flagged view class.
HRESULT CDocBase::CreateDefaultView() {
  if (!mClass) return E_FAIL;
  rw::ComPtr<IEnumViewClasses> viewClasses;
  mClass->EnumViewClasses(rw::GetterAddRefs(viewClasses));
  if (!viewClasses) return E_FAIL;
  rw::ComPtr<IDocViewClass> viewClass;
  while (viewClasses->Next(1, rw::GetterAddRefs(viewClass), nullptr) == S_OK && viewClass) {
    if ((FlagsOf(viewClass.get()) & IDocViewClass::kDefaultView) != 0) {
      CreateView(viewClass.get(), ViewFrameServiceAccessor::Get());
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CDocBase::Close() {
  if (mClosed) return S_OK;
  // Setting the flag first makes a nested Close return at once.
  mClosed = true;
  rw::ComPtr<IUnknown> holdOuter(OuterUnknown());  // the site's release below may be the last one
  Executor::Clear();
  // Each pass removes the front view, so the loop ends once every view has closed.
  while (!mViews.empty()) {
    rw::ComPtr<IDocView> first = mViews.front();
    first->CloseView();
    // A view's close is expected to take it off the list; one that does not is taken off here.
    if (!mViews.empty() && mViews.front() == first) mViews.erase(mViews.begin());
    // A closed view takes no more messages from the document.
    if (rw::ComPtr<IMessageHandler> handler = As<IMessageHandler>(first.get())) RemoveHandler(handler.get());
  }
  // Child documents close only after all of this document's views.
  CloseDocuments();
  mAttachment = nullptr;
  // The client hears OnClose after its views and children are gone, but before the document leaves
  // its site.
  if (rw::ComPtr<ICustomDocument> custom = Outer<ICustomDocument>()) custom->OnClose();
  mParent = nullptr;
  if (mSite) mSite->RemoveDocument(Self());
  return S_OK;
}

HRESULT CDocBase::GetViewCount(std::int32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<std::int32_t>(mViews.size());
  return S_OK;
}

// Walks in pre-order: the action sees this document first, then each child's whole subtree before
// the next child.
HRESULT CDocBase::ForEachDocument(IDocumentAction* action) {
  if (action == nullptr) return E_POINTER;
  action->Execute(Self());
  const auto children = Documents();
  for (const auto& child : children) child->ForEachDocument(action);
  return S_OK;
}

// Activates this document first, then each child in turn; where documents share a class object,
// the last one activated stays active.
HRESULT CDocBase::Activate() {
  if (mClass) mClass->SetActiveDocument(Self());
  const auto children = Documents();
  for (const auto& child : children) child->Activate();
  return S_OK;
}

// The result is inverted: 0 when the view is one of this document's views, 1 when it is foreign.
HRESULT CDocBase::IsForeignView(IDocView* view) {
  return std::any_of(mViews.begin(), mViews.end(), [&](const auto& v) { return v.get() == view; }) ? 0 : 1;
}

// Returns 0 as soon as any descendant, at any depth, owns the view, and 1 when none does.
HRESULT CDocBase::IsForeignToDescendants(IDocView* view) {
  for (const auto& child : Documents()) {
    if (child->IsForeignView(view) == 0 || child->IsForeignToDescendants(view) == 0) return 0;
  }
  return 1;
}

HRESULT CDocBase::SetAttachment(IUnknown* attachment) {
  mAttachment = attachment;
  return S_OK;
}

HRESULT CDocBase::GetAttachment(IUnknown** out) { return HandOut(mAttachment.get(), out); }

// The client document is looked up before the action runs, and OnExecuted is called after it.
HRESULT CDocBase::Execute(KEP::IAction* action) {
  rw::ComPtr<ICustomDocument> custom = Outer<ICustomDocument>();
  Executor::Execute(action);
  if (custom) custom->OnExecuted();
  return S_OK;
}

// Fires kModified only while no hold is in force. For example, after two HoldNotifications and one
// ReleaseNotifications the count is 1, so nothing fires.
void CDocBase::ModifiedHook() {
  if (mSuspendCount <= 0) Fire(DocumentEvents::kModified, 0);
}

DocumentAggBaseClass::DocumentAggBaseClass(IUnknown* host, IDocManager* manager)
    : KEPClassObjectBase<IDocumentBaseClass>(kClassId,
                                             KEP::String(RuntimeTypeName(typeid(DocumentAggBaseClass)))),
      mHost(host),
      mManager(manager) {}

namespace {
// Makes Base aggregated in outer and initialises the contained object. It then hands out the
// aggregate's own unknown with one added reference.
template <class Base>
HRESULT MakeDocumentBase(IUnknown* outer, IDocManager* manager, IDocumentClass* documentClass,
                         IDocumentSite* site, IUnknown** out) {
  rw::ComPtr<IUnknown> aggregate = rw::ComAggObject<Base>::Create(outer);
  if (!aggregate) return E_FAIL;
  static_cast<rw::ComAggObject<Base>*>(aggregate.get())
      ->Contained()
      ->Initialise(manager, documentClass, site);
  *out = aggregate.get();
  aggregate.get()->AddRef();
  return S_OK;
}
}  // namespace

// When documentClass does not answer IDocumentClass, the document gets a null class: its OpenView
// then only asks its children, and CreateDefaultView fails.
HRESULT DocumentAggBaseClass::CreateDocument(IUnknown* documentClass, IDocumentSite* site, IUnknown* outer,
                                             std::uint8_t root, IUnknown** out) {
  if (out == nullptr || outer == nullptr) return E_POINTER;
  *out = nullptr;
  rw::ComPtr<IDocumentClass> itsClass = As<IDocumentClass>(documentClass);
  try {
    if (root != 0) return MakeDocumentBase<CRootDocBase>(outer, mManager.get(), itsClass.get(), site, out);
    return MakeDocumentBase<CDocBase>(outer, mManager.get(), itsClass.get(), site, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Adds each document's view count; a null document, or one whose GetViewCount fails, adds nothing.
// It always returns S_OK, so the walk goes on.
HRESULT DocViewCounter::Execute(IDocument* document) {
  std::int32_t count = 0;
  if (document != nullptr && SUCCEEDED(document->GetViewCount(&count))) mTotal += count;
  return S_OK;
}

}  // namespace KEPCore
