// Document-class bases and their class object.
#include "framework/document/DocClassBase.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "framework/document/ComHelpers.h"
#include "framework/document/DocumentSite.h"
#include "framework/document/ViewClassAggBase.h"
#include "framework/document/ViewMenuBuilder.h"
#include "framework/typed/TypedValue.h"
#include "kep/core/DynamicIdFactory.h"
#include "kep/framework/Framework.h"
#include "kep/framework/ObjectFactory.h"

namespace KEPCore {

using doc::As;
using doc::FlagsOf;
using doc::HandOut;
using doc::HandOutMade;

namespace {

// Hands `take` each class object of the category that answers I, in enumeration order, until it
// answers false (E_OUTOFMEMORY). CLASS_E_CLASSNOTAVAILABLE without an object factory; the
// factory's failure, or E_FAIL when it gives no enumerator.
template <class I, class Take>
HRESULT ForEachCategoryMember(const GUID* category, Take take) {
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  if (factory == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  rw::ComPtr<IEnumClassObjects> classObjects;
  const HRESULT listed = factory->EnumCategory(category, rw::GetterAddRefs(classObjects));
  if (FAILED(listed)) return listed;
  if (!classObjects) return E_FAIL;
  rw::ComPtr<IKEPClassObject> classObject;
  while (classObjects->Next(1, rw::GetterAddRefs(classObject), nullptr) == S_OK && classObject) {
    if (rw::ComPtr<I> member = As<I>(classObject.get())) {
      // When take answers false, the walk stops and E_OUTOFMEMORY is reported.
      if (!take(member.get())) return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

// The class objects of a category that answer I, in enumeration order (none when the category
// cannot be listed).
template <class I>
std::vector<rw::ComPtr<I>> CategoryMembers(const GUID* category) {
  // Errors are dropped, so a category that cannot be listed gives an empty vector.
  std::vector<rw::ComPtr<I>> found;
  ForEachCategoryMember<I>(category, [&](I* member) {
    found.emplace_back(member);
    return true;
  });
  return found;
}

}  // namespace

DocClassBase::~DocClassBase() = default;

HRESULT DocClassBase::GetHost(IAppHost** out) { return HandOut(mHost.get(), out); }

// Gives the first default-flagged view class in the order they were added; otherwise S_FALSE with
// a null *out.
HRESULT DocClassBase::GetDefaultViewClass(IDocViewClass** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const auto& viewClass : mViewClasses) {
    if ((FlagsOf(viewClass.get()) & IDocViewClass::kDefaultView) != 0) return HandOut(viewClass.get(), out);
  }
  return S_FALSE;
}

// On a miss the result is E_FAIL and *out is left as the caller passed it, so callers start from
// null.
HRESULT DocClassBase::GetViewClass(KEPId id, IDocViewClass** out) {
  if (out == nullptr) return E_POINTER;
  for (const auto& viewClass : mViewClasses) {
    KEPId itsId = 0;
    if (SUCCEEDED(viewClass->GetId(&itsId)) && itsId == id) return HandOut(viewClass.get(), out);
  }
  return E_FAIL;
}

// Walks copies of both lists: this class's view classes first, then each child class's tree. An
// action answering 1 stops the whole walk, and the 1 is passed back up.
HRESULT DocClassBase::ForEachViewClass(IViewClassAction* action) {
  if (action == nullptr) return E_POINTER;
  const auto viewClasses = mViewClasses;
  for (const auto& viewClass : viewClasses) {
    if (action->Execute(viewClass.get()) == 1) return 1;
  }
  const auto children = mChildClasses;
  for (const auto& child : children) {
    if (child->ForEachViewClass(action) == 1) return 1;
  }
  return S_OK;
}

// An enumerator over the current view classes; E_OUTOFMEMORY when building it throws
// std::bad_alloc.
HRESULT DocClassBase::EnumViewClasses(IEnumViewClasses** out) {
  return HandOutMade(out, [&] { return MakeViewClassEnum(mViewClasses); });
}

// Adds the category's document classes in enumeration order. It always returns S_OK, even when the
// category cannot be listed.
HRESULT DocClassBase::AddChildClasses(const GUID* category) {
  for (const auto& child : CategoryMembers<IDocumentClass>(category)) AddChildClass(child.get());
  return S_OK;
}

// No duplicate check here, so a child added twice is listed twice. A child that answers
// ICustomDocumentClass learns this class as its parent.
HRESULT DocClassBase::AddChildClass(IDocumentClass* child) {
  if (child == nullptr) return E_POINTER;
  mChildClasses.emplace_back(child);
  if (rw::ComPtr<ICustomDocumentClass> custom = As<ICustomDocumentClass>(child))
    custom->SetParentClass(Self());
  return S_OK;
}

HRESULT DocClassBase::EnumChildClasses(IEnumDocumentClasses** out) {
  return HandOutMade(out, [&] { return MakeDocumentClassEnum(mChildClasses); });
}

// Only the descriptions that AddMatching accepts for the mask go into the enumerator.
HRESULT DocClassBase::EnumFileDescriptions(std::uint32_t mask, IEnumDocFileDescr** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    FileDescriptionList list;
    list.AddMatching(mFileDescriptions, mask);
    return list.HandOut(out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT DocClassBase::AddFileDescription(IDocFileDescr* description) {
  if (description == nullptr) return E_POINTER;
  mFileDescriptions.emplace_back(description);
  return S_OK;
}

// Both lists are moved out and cleared before any call goes out, so a nested call sees them empty.
// Each child hears OnShutdown before its own Shutdown, and each aggregated view class is detached.
HRESULT DocClassBase::Shutdown() {
  const auto children = std::move(mChildClasses);
  mChildClasses.clear();
  for (const auto& child : children) {
    if (rw::ComPtr<ICustomDocumentClass> custom = As<ICustomDocumentClass>(child.get())) custom->OnShutdown();
    child->Shutdown();
  }
  const auto viewClasses = std::move(mViewClasses);
  mViewClasses.clear();
  for (const auto& viewClass : viewClasses) {
    if (rw::ComPtr<IViewClassAggBase> aggregate = As<IViewClassAggBase>(viewClass.get())) aggregate->Detach();
  }
  return S_OK;
}

// ExecuteCommand and UpdateCommand pass commands on to this document when the class's own table
// does not take them.
HRESULT DocClassBase::SetActiveDocument(IDocument* document) {
  mActiveDocument = document;
  return S_OK;
}

// E_FAIL when there is no object factory or it gives no view class for the id; otherwise the
// result is AddViewClass's.
HRESULT DocClassBase::AddViewClassById(KEPId id) {
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  rw::ComPtr<IDocViewClass> viewClass;
  if (factory == nullptr ||
      FAILED(factory->GetClassObject(id, IDocViewClass::kIid, rw::GetterAddRefs(viewClass))) || !viewClass) {
    return E_FAIL;
  }
  return AddViewClass(viewClass.get());
}

// Adding the same object twice gives E_FAIL, as does a view class that does not answer
// IViewClassAggBase. After it is listed, the view class builds its default commands for this
// class.
HRESULT DocClassBase::AddViewClass(IDocViewClass* viewClass) {
  if (viewClass == nullptr) return E_POINTER;
  if (std::any_of(mViewClasses.begin(), mViewClasses.end(),
                  [&](const auto& v) { return v.get() == viewClass; })) {
    return E_FAIL;
  }
  rw::ComPtr<IViewClassAggBase> aggregate = As<IViewClassAggBase>(viewClass);
  if (!aggregate) return E_FAIL;
  mViewClasses.emplace_back(viewClass);
  aggregate->BuildDefaultCommands(Self());
  return S_OK;
}

HRESULT DocClassBase::AddViewClasses(const GUID* category) {
  // All view classes are collected first and then added one by one; a failed add is ignored, and
  // the result is always S_OK.
  utl::InterfaceArray<IDocViewClass> viewClasses(32, 0, 0, true, true);
  AddCategoryViewClasses(category, viewClasses);
  for (std::uint32_t i = 0; i < viewClasses.Count(); ++i) AddViewClass(viewClasses[i]);
  return S_OK;
}

// The walk stops when Add answers false.
HRESULT AddCategoryViewClasses(const GUID* category, utl::InterfaceArray<IDocViewClass>& viewClasses) {
  return ForEachCategoryMember<IDocViewClass>(
      category, [&](IDocViewClass* viewClass) { return viewClasses.Add(viewClass); });
}

// This class's own table comes first, where 0 means handled. Otherwise the command goes to the
// active document, and the result is 1 when there is none. UpdateCommand below follows the same
// order.
std::int32_t DocClassBase::ExecuteCommand(std::uint32_t id) {
  if (KEP::HandlerTable::DispatchCommand(this, id) == 0) return 0;
  rw::ComPtr<IKEPCommandHandler> active = As<IKEPCommandHandler>(mActiveDocument);
  return active ? active->ExecuteCommand(id) : 1;
}

std::int32_t DocClassBase::UpdateCommand(std::uint32_t id, void* state) {
  if (KEP::HandlerTable::DispatchCommandUpdate(this, id, state) == 0) return 0;
  rw::ComPtr<IKEPCommandHandler> active = As<IKEPCommandHandler>(mActiveDocument);
  return active ? active->UpdateCommand(id, state) : 1;
}

HRESULT DocClassBase::CreateViewClassBase(IUnknown* outer, IUnknown** out) {
  return ViewClassAggBase::CreateAggregate(outer, mHost.get(), out);
}

namespace {
// {F43FECF0-DDB0-11D3-80E6-005004AD3C53}
constexpr GUID kViewCommandGroup{
    0xF43FECF0, 0xDDB0, 0x11D3, {0x80, 0xE6, 0x00, 0x50, 0x04, 0xAD, 0x3C, 0x53}};
constexpr std::uint32_t kOpenViewMessage = 0x80010000u;

// The end of the view-command range, kViewCommandRange ids above the base.
std::uint32_t ViewCommandEnd() {
  return RootDocClassBase::ViewCommandBase() + RootDocClassBase::kViewCommandRange;
}
}  // namespace

// Puts the group's dynamic id in the high half, so 0x0034 gives 0x00340000; OnViewCommand uses the
// offset from this base as an index.
std::uint32_t RootDocClassBase::ViewCommandBase() {
  std::uint16_t id = 0;
  DynamicIdFactoryAccessor::Get()->IdForGuid(&kViewCommandGroup, &id);
  return static_cast<std::uint32_t>(id) << 16;
}

// One static table shared by every root class; both entries cover the same range.
KEP::HandlerTableEntry RootDocClassBase::sTable[] = {
    KEP::CommandRangeEntry<RootDocClassBase, &RootDocClassBase::OnViewCommand>(
        &RootDocClassBase::ViewCommandBase, &ViewCommandEnd),
    KEP::CommandUpdateRangeEntry<RootDocClassBase, &RootDocClassBase::OnUpdateViewCommand>(
        &RootDocClassBase::ViewCommandBase, &ViewCommandEnd),
    KEP::EndOfTable()};

RootDocClassBase::RootDocClassBase()
    : mViewCommands(&kViewCommandGroup, static_cast<IDocumentClass*>(this),
                    static_cast<IDocumentClass*>(this)) {}

RootDocClassBase::~RootDocClassBase() = default;

KEP::HandlerTableEntry* RootDocClassBase::FindEntry(const KEP::EventTrigger& trigger,
                                                    KEP::EventHandlerBase** object) {
  return FindIn(sTable, trigger, object);
}

void RootDocClassBase::ForEachEntry(KEP::TableEntryAction& action) {
  KEP::HandlerTable::ForEach(sTable, action);
}

// Keeps the host's message handler and connects this class to the host's message target, or to
// null when the host gives none.
void RootDocClassBase::SetHost(IAppHost* host) {
  DocClassBase::SetHost(host);
  mHostHandler = As<IMessageHandler>(host);
  rw::ComPtr<IUnknown> target;
  if (host != nullptr) host->GetMessageTarget(rw::GetterAddRefs(target));
  ConnectTo(target.get());
}

// A ViewMenuBuilder is handed the view commands and mViewCommandIds and walks every view class in
// this class's tree; OnViewCommand later reads mViewCommandIds by offset.
HRESULT RootDocClassBase::OnPostRegistration() {
  try {
    rw::ComPtr<IViewClassAction> builder =
        rw::ComObject<ViewMenuBuilder>::Create(mViewCommands, mViewCommandIds);
    ForEachViewClass(builder.get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void RootDocClassBase::OnViewCommand(std::uint32_t id) {
  // With a base of 0x00340000, id 0x00340002 gives index 2, the third entry. Ids past the list are
  // ignored, and so is an id below the base, whose unsigned difference wraps to a large value.
  const std::uint32_t index = id - ViewCommandBase();
  if (index >= mViewCommandIds.size()) return;
  const KEP::TypedValue value = KEP::TypedValue::FromKEPId(mViewCommandIds[index]);
  // To the handler this class is connected to (the host's message target), unless a handler
  // registered with the message processor takes it first.
  SendNewMessage(Target(), KEP::MessageDescriptor{kOpenViewMessage, &value}, 0);
}

void RootDocClassBase::OnUpdateViewCommand(std::uint32_t, void* state) {
  // Every command in the range shows as enabled, even one whose index has no view class.
  if (auto* command = static_cast<KEP::CommandState*>(state)) command->Enable(1);
}

// The host references are dropped only after the base shutdown has run.
HRESULT RootDocClassBase::Shutdown() {
  DocClassBase::Shutdown();
  mHost = nullptr;
  mHostHandler = nullptr;
  return S_OK;
}

// Does nothing when there is no factory, the object is not aggregated, or the inner object already
// exists. The companion instance is aggregated into the same outer unknown.
void RootDocClassBase::CreateInnerObject() {
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  if (factory == nullptr || OuterUnknown() == nullptr || mInner) return;
  rw::ComPtr<IGenericClassObject> companion;
  factory->GetClassObject(DocumentClassIds::kCompanion, IGenericClassObject::kIid,
                          rw::GetterAddRefs(companion));
  if (companion) companion->CreateInstance(OuterUnknown(), IID_IUnknown, rw::GetterAddRefs(mInner));
}

DocumentClassAggBaseClass::DocumentClassAggBaseClass(IUnknown* host)
    : KEPClassObjectBase<IDocClassBaseClass>(
          kClassId, KEP::String(RuntimeTypeName(typeid(DocumentClassAggBaseClass)))) {
  // A host that does not answer IAppHost leaves mHost null.
  if (host != nullptr) host->QueryInterface(IAppHost::kIid, rw::GetterAddRefs(mHost));
}

// For a root class, the inner object is made before the host is set. A child class gets SetHost
// even when mHost is null.
HRESULT DocumentClassAggBaseClass::CreateDocClassBase(IUnknown** out, IUnknown* outer, bool root) {
  if (out == nullptr || outer == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    rw::ComPtr<IUnknown> aggregate;
    if (root) {
      aggregate = rw::ComAggObject<RootDocClassBase>::Create(outer);
      auto* base = static_cast<rw::ComAggObject<RootDocClassBase>*>(aggregate.get())->Contained();
      base->CreateInnerObject();
      if (mHost) base->SetHost(mHost.get());
    } else {
      aggregate = rw::ComAggObject<ChildDocClassBase>::Create(outer);
      static_cast<rw::ComAggObject<ChildDocClassBase>*>(aggregate.get())->Contained()->SetHost(mHost.get());
    }
    *out = aggregate.get();
    aggregate.get()->AddRef();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace KEPCore
