// Document-class bases and their class object.
#include "framework/document/DocClassBase.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "framework/document/DocumentSite.h"
#include "kep/framework/Framework.h"
#include "kep/framework/ObjectFactory.h"

namespace KEPCore {

namespace {

template <class I>
rw::ComPtr<I> As(IUnknown* object) {
  rw::ComPtr<I> result;
  if (object != nullptr) object->QueryInterface(I::kIid, rw::GetterAddRefs(result));
  return result;
}

template <class I>
HRESULT HandOut(I* value, I** out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  if (value != nullptr) value->AddRef();
  return S_OK;
}

template <class E, class Make>
HRESULT HandOutEnum(E** out, Make make) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    *out = make().take();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The class objects of a category that answer I, in enumeration order.
template <class I>
std::vector<rw::ComPtr<I>> CategoryMembers(const GUID* category) {
  std::vector<rw::ComPtr<I>> found;
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  rw::ComPtr<IEnumClassObjects> classObjects;
  if (factory == nullptr || FAILED(factory->EnumCategory(category, rw::GetterAddRefs(classObjects))) ||
      !classObjects) {
    return found;
  }
  rw::ComPtr<IKEPClassObject> classObject;
  while (classObjects->Next(1, rw::GetterAddRefs(classObject), nullptr) == S_OK && classObject) {
    if (rw::ComPtr<I> member = As<I>(classObject.get())) found.push_back(member);
  }
  return found;
}

std::uint32_t FlagsOf(IDocViewClass* viewClass) {
  std::uint32_t flags = 0;
  viewClass->GetFlags(&flags);
  return flags;
}

}  // namespace

DocClassBase::~DocClassBase() = default;

HRESULT DocClassBase::GetHost(IAppHost** out) { return HandOut(mHost.get(), out); }

HRESULT DocClassBase::GetDefaultViewClass(IDocViewClass** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const auto& viewClass : mViewClasses) {
    if ((FlagsOf(viewClass.get()) & IDocViewClass::kDefaultView) != 0) return HandOut(viewClass.get(), out);
  }
  return S_FALSE;
}

HRESULT DocClassBase::GetViewClass(KEPId id, IDocViewClass** out) {
  if (out == nullptr) return E_POINTER;
  for (const auto& viewClass : mViewClasses) {
    KEPId itsId = 0;
    if (SUCCEEDED(viewClass->GetId(&itsId)) && itsId == id) return HandOut(viewClass.get(), out);
  }
  return E_FAIL;
}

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

HRESULT DocClassBase::EnumViewClasses(IEnumViewClasses** out) {
  return HandOutEnum(out, [&] { return MakeViewClassEnum(mViewClasses); });
}

HRESULT DocClassBase::AddChildClasses(const GUID* category) {
  for (const auto& child : CategoryMembers<IDocumentClass>(category)) AddChildClass(child.get());
  return S_OK;
}

HRESULT DocClassBase::AddChildClass(IDocumentClass* child) {
  if (child == nullptr) return E_POINTER;
  mChildClasses.emplace_back(child);
  if (rw::ComPtr<ICustomDocumentClass> custom = As<ICustomDocumentClass>(child)) custom->SetParentClass(Self());
  return S_OK;
}

HRESULT DocClassBase::EnumChildClasses(IEnumDocumentClasses** out) {
  return HandOutEnum(out, [&] { return MakeDocumentClassEnum(mChildClasses); });
}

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

HRESULT DocClassBase::SetActiveDocument(IDocument* document) {
  mActiveDocument = document;
  return S_OK;
}

HRESULT DocClassBase::AddViewClassById(KEPId id) {
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  rw::ComPtr<IDocViewClass> viewClass;
  if (factory == nullptr || FAILED(factory->GetClassObject(id, IDocViewClass::kIid, rw::GetterAddRefs(viewClass))) ||
      !viewClass) {
    return E_FAIL;
  }
  return AddViewClass(viewClass.get());
}

HRESULT DocClassBase::AddViewClass(IDocViewClass* viewClass) {
  if (viewClass == nullptr) return E_POINTER;
  if (std::any_of(mViewClasses.begin(), mViewClasses.end(), [&](const auto& v) { return v.get() == viewClass; })) {
    return E_FAIL;
  }
  rw::ComPtr<IViewClassAggBase> aggregate = As<IViewClassAggBase>(viewClass);
  if (!aggregate) return E_FAIL;
  mViewClasses.emplace_back(viewClass);
  aggregate->BuildDefaultCommands(Self());
  return S_OK;
}

HRESULT DocClassBase::AddViewClasses(const GUID* category) {
  for (const auto& viewClass : CategoryMembers<IDocViewClass>(category)) AddViewClass(viewClass.get());
  return S_OK;
}

RootDocClassBase::~RootDocClassBase() = default;

HRESULT RootDocClassBase::Shutdown() {
  DocClassBase::Shutdown();
  mHost = nullptr;
  return S_OK;
}

void RootDocClassBase::CreateInnerObject() {
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  if (factory == nullptr || OuterUnknown() == nullptr || mInner) return;
  rw::ComPtr<IGenericClassObject> companion;
  factory->GetClassObject(DocumentClassIds::kCompanion, IGenericClassObject::kIid, rw::GetterAddRefs(companion));
  if (companion) companion->CreateInstance(OuterUnknown(), IID_IUnknown, rw::GetterAddRefs(mInner));
}

DocumentClassAggBaseClass::DocumentClassAggBaseClass(IUnknown* host)
    : KEPClassObjectBase<IDocClassBaseClass>(kClassId,
                                             KEP::String(RuntimeTypeName(typeid(DocumentClassAggBaseClass)))) {
  if (host != nullptr) host->QueryInterface(IAppHost::kIid, rw::GetterAddRefs(mHost));
}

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
