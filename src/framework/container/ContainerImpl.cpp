// The operations of containers, the fan-out of index notifications and the live enumerator.
#include "framework/container/ContainerImpl.h"

#include <new>
#include <vector>

#include "framework/container/ContainerActions.h"
#include "kep/core/KEPX.h"
#include "kep/framework/ClassObject.h"
#include "kep/framework/Framework.h"
#include "kep/framework/ObjectFactory.h"
#include "kep/string/KEPString.h"
#include "platform/Assert.h"

namespace KEPCore {

namespace {

// The master container's class object (class id 0x8000001D) is the fourth of the framework's
// core classes.
constexpr int kMasterContainerClassOrder = 4;
RegisterCoreClass<KEPPersistClass<COMMasterIndex>> sMasterContainerClass(kMasterContainerClassOrder);

// The IUnknown identity of an object (null for null).
rw::ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  // Asking for IUnknown yields the object's COM identity, the one pointer every interface of an
  // object shares. Add, InsertAt, ReplaceAt and LoadObjects store this identity, and IndexOf and
  // Remove search with it, so a caller may pass any interface of a member and still find it.
  if (object == nullptr) return nullptr;
  return rw::ComPtr<IUnknown>(object).As<IUnknown>();
}

// Enumerates a container's positions from 0 to the count when it was made, reading the live
// index at each step. It keeps the container alive.
class ContainerEnum : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IEnumUnknown {
 public:
  // COM enumerator rules: fetched may be null only when one item is asked for. Example: end 5,
  // position 3, count 4 hands out positions 3 and 4, sets fetched to 2 and answers S_FALSE; slots
  // past the last one given are left untouched.
  HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) override {
    if (items == nullptr || (count != 1 && fetched == nullptr)) return E_POINTER;
    ULONG given = 0;
    while (given < count && mPosition < End()) {
      mIndex.GetAt(mPosition++, &items[given]);
      ++given;
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // left is clamped at zero because removals can drop End() below the current position. Example:
    // End() 5, position 3, Skip(4) finds 2 left, moves to the recorded end and answers S_FALSE, so
    // later Next calls return nothing.
    const std::uint32_t left = mPosition < End() ? End() - mPosition : 0;
    if (count > left) {
      mPosition = mEnd;
      return S_FALSE;
    }
    mPosition += count;
    return S_OK;
  }
  HRESULT Reset() override {
    mPosition = 0;
    return S_OK;
  }
  // The clone starts at the same position and end, reads the same index and holds the same owner,
  // so it too keeps the container alive.
  HRESULT Clone(IEnumUnknown** out) override {
    return rw::CreateComObjectInto<ContainerEnum>(out, mOwner.get(), mIndex, mEnd, mPosition);
  }

 protected:
  ContainerEnum(IUnknown* owner, const Index& index, std::uint32_t end, std::uint32_t position)
      : mOwner(owner), mIndex(index), mEnd(end), mPosition(position) {}
  ~ContainerEnum() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<ContainerEnum, IEnumUnknown>(); }

 private:
  // Objects removed since the enumerator was made shorten the walk.
  std::uint32_t End() const { return std::min(mEnd, mIndex.Count()); }

  // The owner reference keeps the container, and with it the index behind mIndex, alive as long as
  // the enumerator.
  rw::ComPtr<IUnknown> mOwner;
  const Index& mIndex;
  std::uint32_t mEnd;
  std::uint32_t mPosition;
};

}  // namespace

// ---- life ----

ContainerImpl::~ContainerImpl() {
  // The index is a member of the derived class and is already destroyed when this base destructor
  // runs, so each derived destructor must call DetachIndex first; this only checks that it did.
  RW_ASSERT_MSG(mIndex == nullptr, "the container is still attached to its index");
}

// Stores raw pointers to the store and index, which the derived class owns and must keep alive
// until DetachIndex.
void ContainerImpl::AttachIndex(ObjectStore& store, Index& index) {
  mStore = &store;
  mIndex = &index;
  index.AddObserver(this);
}

// A second call finds mIndex null and changes nothing.
void ContainerImpl::DetachIndex() {
  if (mIndex != nullptr) mIndex->RemoveObserver(this);
  mIndex = nullptr;
}

// ---- fan-out ----

namespace {

// Calls `notify` with each observer of the list, in order. An observer may add or remove
// observers (itself among them) while it is called, so the walk goes over a copy of the list
// taken before the first call; an observer that left the list before its turn is skipped, one
// added during the walk hears from the next notification on. The copy holds no references: the
// client wrappers (KEP::IndexBase) are not reference counted and their owners may destroy them
// during the walk, so a reference held on one could only be released on a freed object; one
// that left the list is never touched again, whichever kind it is.
template <typename Observer, typename Notify>
void NotifyEach(const utl::InterfaceArray<Observer>& observers, Notify&& notify) {
  std::vector<Observer*> snapshot;
  snapshot.reserve(observers.Count());
  for (std::uint32_t i = 0; i < observers.Count(); ++i) snapshot.push_back(observers[i]);
  for (Observer* observer : snapshot) {
    if (observers.IndexOf(observer) == utl::kNotFound) continue;
    notify(observer);
  }
}

}  // namespace

// Array observers have no per-item change notice, so a change or replacement reaches them as a
// whole reset: every observer's begin, then every observer's end.
void ContainerImpl::ArrayReset() {
  NotifyEach(mArrayObservers, [&](IArrayObserver* observer) { observer->OnBeginReset(Self()); });
  NotifyEach(mArrayObservers, [&](IArrayObserver* observer) { observer->OnEndReset(Self()); });
}

// Index observers hear a reset only once it has ended, through OnEndReset; array observers hear
// both halves.
void ContainerImpl::OnBeginReset() {
  NotifyEach(mArrayObservers, [&](IArrayObserver* observer) { observer->OnBeginReset(Self()); });
}

void ContainerImpl::OnEndReset() {
  NotifyEach(mIndexObservers, [&](IIndexObserver* observer) { observer->OnReset(Self()); });
  NotifyEach(mArrayObservers, [&](IArrayObserver* observer) { observer->OnEndReset(Self()); });
}

// Array observers are told one object is about to be inserted; index observers hear nothing until
// the object is in place.
void ContainerImpl::OnBeforeInsert(std::uint32_t position, ObjectHandle, IUnknown*) {
  NotifyEach(mArrayObservers, [&](IArrayObserver* observer) {
    observer->OnBeginInsert(Self(), static_cast<int>(position), 1);
  });
}

// Index observers hear first, with the new object and its position, then array observers close the
// insertion.
void ContainerImpl::OnAfterInsert(std::uint32_t position, ObjectHandle, IUnknown* object) {
  NotifyEach(mIndexObservers, [&](IIndexObserver* observer) {
    observer->OnInserted(Self(), static_cast<int>(position), object);
  });
  NotifyEach(mArrayObservers, [&](IArrayObserver* observer) { observer->OnEndInsert(Self()); });
}

// As with insertion, only array observers hear before the removal, with a count of one.
void ContainerImpl::OnBeforeRemove(std::uint32_t position, ObjectHandle, IUnknown*) {
  NotifyEach(mArrayObservers, [&](IArrayObserver* observer) {
    observer->OnBeginRemove(Self(), static_cast<int>(position), 1);
  });
}

// Index observers get the removed object after it has left the index.
void ContainerImpl::OnAfterRemove(std::uint32_t position, ObjectHandle, IUnknown* object) {
  NotifyEach(mIndexObservers, [&](IIndexObserver* observer) {
    observer->OnRemoved(Self(), static_cast<int>(position), object);
  });
  NotifyEach(mArrayObservers, [&](IArrayObserver* observer) { observer->OnEndRemove(Self()); });
}

void ContainerImpl::OnChanged(std::uint32_t position, ObjectHandle, IUnknown*, int hint) {
  NotifyEach(mIndexObservers, [&](IIndexObserver* observer) {
    observer->OnChanged(Self(), static_cast<int>(position), hint);
  });
  ArrayReset();
}

// Neither the old nor the new object is passed on; index observers get a change with kHintReplaced
// at the position and must read the new object themselves.
void ContainerImpl::OnReplaced(std::uint32_t position, ObjectHandle, IUnknown*, ObjectHandle, IUnknown*) {
  NotifyEach(mIndexObservers, [&](IIndexObserver* observer) {
    observer->OnChanged(Self(), static_cast<int>(position), kHintReplaced);
  });
  ArrayReset();
}

// ---- IArray ----

HRESULT ContainerImpl::Add(IUnknown* object) { return mIndex->Add(IdentityOf(object).get()) ? S_OK : E_FAIL; }

// A null observer is refused; removing one that is not registered still answers S_OK, unlike
// RemoveObserver, which answers E_FAIL.
HRESULT ContainerImpl::AddArrayObserver(IArrayObserver* observer) {
  if (observer == nullptr) return E_POINTER;
  mArrayObservers.Add(observer);
  return S_OK;
}

HRESULT ContainerImpl::RemoveArrayObserver(IArrayObserver* observer) {
  mArrayObservers.Remove(observer);
  return S_OK;
}

// Any nonzero value resumes, so both VARIANT_TRUE (-1) and 1 enable notification; only zero
// suspends.
HRESULT ContainerImpl::EnableNotify(VARIANT_BOOL enable) {
  if (enable != 0) {
    mIndex->ResumeNotify();
  } else {
    mIndex->SuspendNotify();
  }
  return S_OK;
}

HRESULT ContainerImpl::GetCount(int* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<int>(mIndex->Count());
  return S_OK;
}

// An out-of-range position answers E_FAIL with the out-parameter already nulled, so callers never
// see a stale pointer.
HRESULT ContainerImpl::GetAt(std::uint32_t position, IUnknown** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (position >= mIndex->Count()) return E_FAIL;
  mIndex->GetAt(position, object);
  return S_OK;
}

// An empty slot answers S_OK with null; otherwise the caller receives whatever QueryInterface
// answers for iid, failure included.
HRESULT ContainerImpl::GetAtAs(std::uint32_t position, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (position >= mIndex->Count()) return E_FAIL;
  IUnknown* found = mIndex->ObjectAt(position);
  if (found == nullptr) return S_OK;
  return found->QueryInterface(iid, object);
}

// The enumerator records the current count as its end and starts at 0; Self() as owner keeps the
// container alive while the enumerator reads its index. Allocation failure answers E_OUTOFMEMORY
// with a null result.
HRESULT ContainerImpl::EnumObjects(IEnumUnknown** objects) {
  if (objects == nullptr) return E_POINTER;
  *objects = nullptr;
  try {
    *objects = rw::ComObject<ContainerEnum>::Create(Self(), *mIndex, mIndex->Count(), 0u).take();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The object at the position reaches the caller through TakeAt; a refusal by the index answers
// E_FAIL.
HRESULT ContainerImpl::Detach(std::uint32_t position, IUnknown** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (position >= mIndex->Count()) return E_FAIL;
  return mIndex->TakeAt(position, object) ? S_OK : E_FAIL;
}

// A null object answers E_FAIL and a non-member S_FALSE, so callers can tell a missing object from
// a refused removal, which answers E_FAIL.
HRESULT ContainerImpl::Remove(IUnknown* object) {
  if (object == nullptr) return E_FAIL;
  const std::uint32_t position = mIndex->IndexOf(IdentityOf(object).get());
  if (position == kNoPosition) return S_FALSE;
  return mIndex->RemoveAt(position) ? S_OK : E_FAIL;
}

HRESULT ContainerImpl::RemoveAt(std::uint32_t position) {
  if (!RW_ASSERT_MSG(position < mIndex->Count(), "i < mCount")) return E_FAIL;
  // held keeps a reference to the object until this method returns, across the removal and the
  // notifications it sends.
  rw::ComPtr<IUnknown> held(mIndex->ObjectAt(position));
  return mIndex->RemoveAt(position) ? S_OK : E_FAIL;
}

// Removes count positions ending at *last, from the highest down so each removal leaves the lower
// positions in place: count 3, last 5 removes 5, 4, then 3. The check count <= *last + 1 keeps
// *last - i from wrapping below zero; count 7 with last 5 is refused.
HRESULT ContainerImpl::RemoveBlock(std::uint32_t count, const std::uint32_t* last) {
  if (count == 0) return S_OK;
  if (last == nullptr) return E_POINTER;
  if (!RW_ASSERT_MSG(*last < mIndex->Count() && count <= *last + 1, "i < mCount")) return E_FAIL;
  // Suspending replaces the per-item notifications with one reset when notification resumes.
  mIndex->SuspendNotify();
  for (std::uint32_t i = 0; i < count; ++i) mIndex->RemoveAt(*last - i);
  mIndex->ResumeNotify();
  return S_OK;
}

HRESULT ContainerImpl::Clear() {
  mIndex->Clear();
  return S_OK;
}

// ---- IIndex ----

HRESULT ContainerImpl::AddObserver(IIndexObserver* observer) {
  if (observer == nullptr) return E_POINTER;
  mIndexObservers.Add(observer);
  return S_OK;
}

// Answers E_FAIL when the observer was not registered.
HRESULT ContainerImpl::RemoveObserver(IIndexObserver* observer) {
  return mIndexObservers.Remove(observer) ? S_OK : E_FAIL;
}

// An out-of-range position is reported by the assertion and answers E_FAIL; otherwise the index
// sends its change, which reaches the observers through OnChanged above.
HRESULT ContainerImpl::NotifyItemChanged(std::uint32_t position, int hint) {
  if (!RW_ASSERT_MSG(position < mIndex->Count(), "i < mCount")) return E_FAIL;
  mIndex->NotifyChanged(position, hint);
  return S_OK;
}

HRESULT ContainerImpl::NotifyReset() {
  mIndex->NotifyReset();
  return S_OK;
}

// A null object answers E_FAIL with position -1; an object not in the container answers S_OK with
// kNoPosition cast to int.
HRESULT ContainerImpl::IndexOf(IUnknown* object, int* position) {
  if (position == nullptr) return E_POINTER;
  *position = -1;
  if (object == nullptr) return E_FAIL;
  *position = static_cast<int>(mIndex->IndexOf(IdentityOf(object).get()));
  return S_OK;
}

// Objects are tested in position order and the first one the filter answers S_OK for is returned
// with a reference; any other answer, failure included, skips the object. No match still answers
// S_OK, with position 0 and a null object.
HRESULT ContainerImpl::FindFirst(IObjectFilter* filter, int* position, IUnknown** object) {
  if (filter == nullptr || position == nullptr || object == nullptr) return E_POINTER;
  *position = 0;
  *object = nullptr;
  for (std::uint32_t p = 0; p < mIndex->Count(); ++p) {
    IUnknown* candidate = mIndex->ObjectAt(p);
    if (filter->Test(candidate) != S_OK) continue;
    *position = static_cast<int>(p);
    mIndex->GetAt(p, object);
    return S_OK;
  }
  return S_OK;
}

// FindFirst's S_OK with no object becomes S_FALSE here; E_POINTER from a null filter or position
// passes through unchanged.
HRESULT ContainerImpl::FindFirstAs(IObjectFilter* filter, REFIID iid, int* position, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  rw::ComPtr<IUnknown> found;
  const HRESULT hr = FindFirst(filter, position, rw::GetterAddRefs(found));
  if (FAILED(hr)) return hr;
  if (found == nullptr) return S_FALSE;
  return found->QueryInterface(iid, object);
}

// Members without INamedObject, or whose GetName fails, are skipped; Attach gives candidate
// ownership of the returned string. The first equal name wins and forget hands its reference to
// the caller; no match answers S_OK with null.
HRESULT ContainerImpl::FindByName(KEP::IOVAString* name, INamedObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const KEP::String wanted(name);
  for (std::uint32_t p = 0; p < mIndex->Count(); ++p) {
    rw::ComPtr<INamedObject> named = rw::ComPtr<IUnknown>(mIndex->ObjectAt(p)).As<INamedObject>();
    if (named == nullptr) continue;
    KEP::IOVAString* text = nullptr;
    if (FAILED(named->GetName(&text))) continue;
    KEP::String candidate;
    candidate.Attach(text);
    if (candidate == wanted) {
      named.forget(object);
      return S_OK;
    }
  }
  return S_OK;
}

// OnClose runs first so a derived container drops its own state, such as the master's validators,
// before the objects go. Notifications are suspended before the clear and not resumed here; index
// observers are then dropped, while array observers stay registered.
HRESULT ContainerImpl::Close() {
  OnClose();
  mIndex->SuspendNotify();
  mIndex->Clear();
  mIndexObservers.SetCount(0);
  return S_OK;
}

// The view shares this container's store and holds Self() as its owner, so the store outlives the
// view.
HRESULT ContainerImpl::CreateSortedView(IIndex** view) {
  if (view == nullptr) return E_POINTER;
  *view = nullptr;
  try {
    *view = rw::ComObject<COMSortedIndex>::Create(static_cast<IUnknown*>(Self()), *mStore).take();
  } catch (const std::bad_alloc&) {
  }
  return S_OK;
}

// Only a sorted view accepts a comparer; here it is refused with E_FAIL.
HRESULT ContainerImpl::SetComparer(IObjectComparer*) { return E_FAIL; }

// ---- IOrderedIndex ----

OrderedIndex* ContainerImpl::IndexForChange(HRESULT* hr) {
  // GetIndex is null only on a sorted view, where it also reports through an assertion; every
  // change routed through here then answers E_NOTIMPL.
  OrderedIndex* ordered = GetIndex();
  *hr = ordered == nullptr ? E_NOTIMPL : S_OK;
  return ordered;
}

// The range check comes before the kind check, so a sorted view answers E_FAIL, not E_NOTIMPL, for
// a bad position.
HRESULT ContainerImpl::ReplaceAt(std::uint32_t position, IUnknown* object) {
  if (!RW_ASSERT_MSG(position < mIndex->Count(), "i < mCount")) return E_FAIL;
  HRESULT hr;
  OrderedIndex* ordered = IndexForChange(&hr);
  if (ordered == nullptr) return hr;
  return ordered->ReplaceAt(position, IdentityOf(object).get()) ? S_OK : E_FAIL;
}

// An n of zero or less is ignored and still answers S_OK.
HRESULT ContainerImpl::GrowTo(int n) {
  if (n > 0) mIndex->GrowTo(static_cast<std::uint32_t>(n));
  return S_OK;
}

// kNoPosition appends through Add, which works on a sorted view too. The position may equal the
// count: with 3 objects, 3 inserts at the end and 4 answers E_FAIL.
HRESULT ContainerImpl::InsertAt(std::uint32_t position, IUnknown* object) {
  if (position == kNoPosition) return Add(object);
  if (position > mIndex->Count()) return E_FAIL;
  HRESULT hr;
  OrderedIndex* ordered = IndexForChange(&hr);
  if (ordered == nullptr) return hr;
  return ordered->InsertAt(position, IdentityOf(object).get()) ? S_OK : E_FAIL;
}

HRESULT ContainerImpl::Swap(std::uint32_t a, std::uint32_t b) {
  if (!RW_ASSERT_MSG(a < mIndex->Count() && b < mIndex->Count(), "i < mCount")) return E_FAIL;
  HRESULT hr;
  OrderedIndex* ordered = IndexForChange(&hr);
  if (ordered == nullptr) return hr;
  return ordered->Swap(a, b) ? S_OK : E_FAIL;
}

// No count or membership check here; the index decides, and its refusal becomes S_FALSE rather
// than a failure.
HRESULT ContainerImpl::SetOrder(std::uint32_t count, IUnknown* const* objects) {
  HRESULT hr;
  OrderedIndex* ordered = IndexForChange(&hr);
  if (ordered == nullptr) return hr;
  return ordered->SetOrder(count, objects) ? S_OK : S_FALSE;
}

// Each action is allocated with nothrow new, so an allocation failure answers null rather than
// throwing.
KEP::IAction* ContainerImpl::CreateInsertAction(KEP::IOVAString* name, std::uint32_t position,
                                                IUnknown* object) {
  return new (std::nothrow) ContainerInsertItemAction(KEP::String(name), this, position, object);
}

KEP::IAction* ContainerImpl::CreateReplaceAction(KEP::IOVAString* name, std::uint32_t position,
                                                 IUnknown* object) {
  return new (std::nothrow) ContainerReplaceItemAction(KEP::String(name), this, position, object);
}

KEP::IAction* ContainerImpl::CreateRemoveAction(KEP::IOVAString* name, std::uint32_t position) {
  return new (std::nothrow) ContainerRemoveItemAction(KEP::String(name), this, position);
}

KEP::IAction* ContainerImpl::CreateOrganizeAction(KEP::IOVAString* name, std::uint32_t count,
                                                  IUnknown** objects) {
  return new (std::nothrow) OrganizeContainerAction(KEP::String(name), this, count, objects);
}

// ---- IContainer ----

HRESULT ContainerImpl::FillFromCategory(const GUID* category) {
  // The category is enumerated before anything changes, so an EnumCategory failure leaves the
  // container as it was. Clear runs before suspending, so observers hear the emptying as its own
  // reset, then the whole fill as one more reset on resume.
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  if (factory == nullptr) return E_FAIL;  // no framework running: nothing changes
  rw::ComPtr<IEnumClassObjects> classObjects;
  const HRESULT hr = factory->EnumCategory(category, rw::GetterAddRefs(classObjects));
  if (FAILED(hr)) return hr;
  mIndex->Clear();
  mIndex->SuspendNotify();
  IKEPClassObject* classObject = nullptr;
  // Next with a count of one may pass a null fetched pointer; each class object it hands out
  // carries a reference, which Release drops after Add.
  while (classObjects != nullptr && classObjects->Next(1, &classObject, nullptr) == S_OK) {
    mIndex->Add(classObject);
    classObject->Release();
  }
  mIndex->ResumeNotify();
  return S_OK;
}

// ---- IPersistObject ----

HRESULT ContainerImpl::Load(IBinInStream* in) {
  if (in == nullptr) return E_POINTER;
  mIndex->Clear();
  mIndex->SuspendNotify();
  const HRESULT hr = LoadObjects(in);
  mIndex->ResumeNotify();
  return hr;
}

HRESULT ContainerImpl::LoadObjects(IBinInStream* in) {
  std::int32_t version = 0;
  std::int32_t count = 0;
  std::int32_t negated = 0;
  in->ReadLong(&version);  // any version is read the same way
  in->ReadLong(&count);
  in->ReadLong(&negated);
  // One status check covers all three header reads; a status that is not a failure but also not
  // S_OK still answers E_FAIL.
  HRESULT hr = in->GetStatus();
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  // The sum is taken in 32-bit unsigned arithmetic, so count 3 and negated -3 wrap to 0 and pass.
  // Count INT_MIN with negated INT_MIN also sums to 0, which is why count < 0 is checked as well.
  if (static_cast<std::uint32_t>(count) + static_cast<std::uint32_t>(negated) != 0 || count < 0) {
    return KEP_E_ARRAY_INPUT_ERROR;
  }
  // Each object is read before it is kept, so a count larger than the stream ends at the first
  // read past its end.
  for (std::int32_t i = 0; i < count; ++i) {
    rw::ComPtr<IPersistObject> object;
    hr = in->ReadObjectRef(rw::GetterAddRefs(object));
    if (FAILED(hr)) return hr;
    hr = in->GetStatus();
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    // Each loaded object is stored by identity, as Add does, so later lookups through any of its
    // interfaces find it.
    mIndex->Add(IdentityOf(object.get()).get());
  }
  return S_OK;
}

// Writing stops at the first status other than S_OK, which is returned; objects written before it
// remain on the stream.
HRESULT ContainerImpl::Save(IBinOutStream* out) {
  if (out == nullptr) return E_POINTER;
  const OrderedIndex* index = GetIndex();
  if (index == nullptr) return E_NOTIMPL;  // a sorted view (reported)
  const auto count = static_cast<std::int32_t>(index->Count());
  out->WriteLong(1);
  out->WriteLong(count);
  out->WriteLong(-count);
  HRESULT hr = out->GetStatus();
  for (std::uint32_t p = 0; hr == S_OK && p < index->Count(); ++p) {
    hr = out->WritePersistRef(index->ObjectAt(p));
    if (SUCCEEDED(hr)) hr = out->GetStatus();
  }
  return hr;
}

HRESULT ContainerImpl::GetClassId(KEPId* id) {
  if (id != nullptr) *id = 0;
  return E_NOTIMPL;
}

// ---- master ----

COMMasterIndex::COMMasterIndex() : mOrdered(mObjects) { AttachIndex(mObjects, mOrdered); }

// Detaches while mOrdered still exists, as ContainerImpl's destructor requires.
COMMasterIndex::~COMMasterIndex() { DetachIndex(); }

// The change goes to the store by handle, with no position check, and answers S_OK whatever the
// handle.
HRESULT COMMasterIndex::NotifyObjectChanged(ObjectHandle handle, int hint) {
  mObjects.NotifyChanged(handle, hint);
  return S_OK;
}

HRESULT COMMasterIndex::GetClassId(KEPId* id) {
  if (id == nullptr) return E_POINTER;
  *id = kClassId;
  return S_OK;
}

template <typename Ask>
HRESULT COMMasterIndex::AskValidators(Ask ask) {
  // The count is read again at every step and each validator is held while it answers, so a
  // validator that empties the list (through Close) ends the walk safely.
  for (std::uint32_t i = 0; i < mValidators.Count(); ++i) {
    const rw::ComPtr<IContainerValidator> validator(mValidators[i]);
    if (!validator) continue;
    // The container is passed as IContainer; any answer other than S_OK, whether a failure or
    // S_FALSE, stops the walk and is returned.
    const HRESULT answer = ask(validator.get(), static_cast<IContainer*>(this));
    if (answer != S_OK) return answer;
  }
  return S_OK;
}

HRESULT COMMasterIndex::CheckInsert(std::uint32_t position, IUnknown* object) {
  return AskValidators([&](IContainerValidator* v, IContainer* self) {
    return v->CanInsert(self, position, object);
  });
}

HRESULT COMMasterIndex::CheckRemove(std::uint32_t position, IUnknown* object) {
  return AskValidators([&](IContainerValidator* v, IContainer* self) {
    return v->CanRemove(self, position, object);
  });
}

HRESULT COMMasterIndex::CheckReplace(std::uint32_t position, IUnknown* oldObject,
                                     IUnknown* newObject) {
  return AskValidators([&](IContainerValidator* v, IContainer* self) {
    return v->CanReplace(self, position, oldObject, newObject);
  });
}

HRESULT COMMasterIndex::CheckSwap(std::uint32_t a, IUnknown* objectA, std::uint32_t b,
                                  IUnknown* objectB) {
  return AskValidators([&](IContainerValidator* v, IContainer* self) {
    return v->CanSwap(self, a, objectA, b, objectB);
  });
}

// Close calls this before clearing the objects, so afterwards the Check methods find no validators
// and answer S_OK.
void COMMasterIndex::OnClose() {
  mValidators.SetCount(0);
  mSink = nullptr;
}

// ---- sorted view ----

COMSortedIndex::COMSortedIndex(IUnknown* owner, ObjectStore& store) : mOwner(owner), mSorted(store) {
  // The view watches its own SortedIndex over the shared store; the destructor detaches before
  // mSorted is destroyed.
  AttachIndex(store, mSorted);
}

COMSortedIndex::~COMSortedIndex() { DetachIndex(); }

HRESULT COMSortedIndex::SetComparer(IObjectComparer* comparer) {
  mSorted.SetComparer(comparer);
  return S_OK;
}

// Both overloads report and answer null, which IndexForChange turns into E_NOTIMPL for every
// change and Save answers as E_NOTIMPL.
const OrderedIndex* COMSortedIndex::GetIndex() const {
  RW_ASSERT_MSG(false, "0");
  return nullptr;
}

OrderedIndex* COMSortedIndex::GetIndex() {
  RW_ASSERT_MSG(false, "0");
  return nullptr;
}

}  // namespace KEPCore
