// The adjuster class over a container.
#include "adjusters/IndexAdjusterClass.h"

#include "platform/ComPtr.h"

// Returns empty text for a null object or for one that does not expose INamedObject; otherwise the
// result holds the name GetName hands back, passed to it with Attach.
KEP::String NamedObjectStringAdapter::GetText(std::uint32_t, IUnknown* object) {
  if (object == nullptr) return KEP::String();
  rw::ComPtr<KEPCore::INamedObject> named = rw::ComPtr<IUnknown>(object).As<KEPCore::INamedObject>();
  if (!named) return KEP::String();
  KEP::IOVAString* name = nullptr;
  named->GetName(&name);
  KEP::String text;
  text.Attach(name);
  return text;
}

IndexAdjusterClass::IndexAdjusterClass(KEPId classId, const char* tag, KEPCore::IContainer* container,
                                       ObjectStringAdapter* adapter)
    : mList(new ADJ::DiscreteData),
      mTag(tag),
      mContainerIndex(container),
      mAdapter(adapter != nullptr ? adapter : new NamedObjectStringAdapter),
      mClassId(classId) {
  // Each of the four container callbacks ignores its position argument and rebuilds the whole
  // list, so an insertion, removal, reset or change all end the same way.
  mContainerIndex.onInserted = [this](int) { Refresh(); };
  mContainerIndex.onRemoved = [this](int) { Refresh(); };
  mContainerIndex.onReset = [this] { Refresh(); };
  mContainerIndex.onChanged = [this](int) { Refresh(); };
  PostCreated();
}

IndexAdjusterClass::~IndexAdjusterClass() = default;

HRESULT IndexAdjusterClass::GetTag(KEP::IOVAString** tag) { return Adjuster::GiveText(mTag, tag); }

HRESULT IndexAdjusterClass::GetClassId(KEPId* classId) {
  if (classId == nullptr) return E_POINTER;
  *classId = mClassId;
  return S_OK;
}

HRESULT IndexAdjusterClass::CreateAdjuster(std::uint32_t flags, KEPId id, std::uint32_t eventCode,
                                           IAdjuster** out) {
  if (out == nullptr) return E_POINTER;
  DiscreteIndexAdjuster* adjuster = nullptr;
  // With flag bit 0 set (say flags 1), the adjuster gets its own list, filled once here and never
  // added to mTracked, so later container changes do not reach it. With flags 0 or 2 it shares
  // mList and Refresh updates it.
  if ((flags & 1) != 0) {
    utl::RefPtr<ADJ::DiscreteData> own(new ADJ::DiscreteData);
    Fill(*own);
    adjuster = new DiscreteIndexAdjuster(own.Get(), id, eventCode);
  } else {
    adjuster = new DiscreteIndexAdjuster(mList.Get(), id, eventCode);
    mTracked.Append(adjuster);
  }
  // This is the reference the caller receives through out.
  adjuster->AddRef();
  *out = adjuster;
  return S_OK;
}

HRESULT IndexAdjusterClass::CreateAdjuster(std::uint32_t flags, IAdjuster** out) {
  return CreateAdjuster(flags, 0, 0, out);
}

// Like the container callbacks, the observer calls ignore position, object and hint and rebuild
// everything.
HRESULT IndexAdjusterClass::OnInserted(KEPCore::IIndex*, int, IUnknown*) {
  Refresh();
  return S_OK;
}

HRESULT IndexAdjusterClass::OnRemoved(KEPCore::IIndex*, int, IUnknown*) {
  Refresh();
  return S_OK;
}

HRESULT IndexAdjusterClass::OnReset(KEPCore::IIndex*) {
  Refresh();
  return S_OK;
}

HRESULT IndexAdjusterClass::OnChanged(KEPCore::IIndex*, int, int) {
  Refresh();
  return S_OK;
}

void IndexAdjusterClass::Fill(ADJ::DiscreteData& list) {
  KEPCore::IIndex* container = mContainerIndex.GetIndex();
  // With no index the list is left as it is; after Refresh's Clear, that means empty.
  if (container == nullptr) return;
  // Count is read again on each pass. With the default adapter, item i gets the object's name and
  // the value i.
  for (std::uint32_t i = 0; static_cast<int>(i) < mContainerIndex.Count(); ++i) {
    rw::ComPtr<IUnknown> object;
    container->GetAt(i, rw::GetterAddRefs(object));
    list.Add(mAdapter->GetText(i, object.get()),
             static_cast<std::int32_t>(mAdapter->GetValue(i, object.get())));
  }
}

void IndexAdjusterClass::Refresh() {
  // Clear comes first so that Fill does not append a second copy of every item.
  mList->Clear();
  Fill(*mList);
  mTracked.ForEach([](DiscreteIndexAdjuster* adjuster) {
    // The selection is clamped before the events fire, so listeners never see an index past the
    // end of the new list.
    adjuster->ClampSelection();
    adjuster->Fire(kAdjusterLimitsChanged, 0);
    adjuster->NotifyChanged(false);
    return 0;
  });
}

rw::AlreadyAddRefed<IAdjusterClass> CreateIndexAdjusterClass(KEPId classId, const char* tag,
                                                             KEPCore::IContainer* container,
                                                             ObjectStringAdapter* adapter) {
  return rw::ComObject<IndexAdjusterClass>::Create(classId, tag, container, adapter);
}
