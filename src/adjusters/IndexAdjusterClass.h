// IndexAdjusterClass: makes discrete adjusters whose items are the objects of a container, named
// through a string adapter. Every change of the container refreshes the shared item list and
// tells the adjusters that share it.
#pragma once

#include <cstdint>
#include <memory>

#include "adjusters/AdjusterFactory.h"
#include "adjusters/DiscreteAdjuster.h"
#include "adjusters/DiscreteData.h"
#include "base/util/DList.h"
#include "base/util/RefCount.h"
#include "framework/container/ContainerClient.h"
#include "framework/container/ContainerInterfaces.h"
#include "platform/ComObject.h"

// Names and values the objects of a container for a discrete list.
class ObjectStringAdapter {
 public:
  virtual ~ObjectStringAdapter() = default;
  virtual KEP::String GetText(std::uint32_t index, IUnknown* object) = 0;
  virtual std::uint32_t GetValue(std::uint32_t index, IUnknown* object) = 0;
};

// The name of an INamedObject (the empty text for other objects), valued by its index.
class NamedObjectStringAdapter : public ObjectStringAdapter {
 public:
  KEP::String GetText(std::uint32_t index, IUnknown* object) override;
  std::uint32_t GetValue(std::uint32_t index, IUnknown*) override { return index; }
};

class IndexAdjusterClass : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                           public IAdjusterClass,
                           public KEPCore::IIndexObserver,
                           public KEPObjectDiags {
 public:
  HRESULT GetTag(KEP::IOVAString** tag) override;
  HRESULT GetClassId(KEPId* classId) override;
  // A new DiscreteIndexAdjuster (lifetime 1, index 0) with one reference. With flag bit 0 set it
  // gets a private list filled from the container now and is not tracked; otherwise it shares
  // the class's list and follows every refresh.
  HRESULT CreateAdjuster(std::uint32_t flags, KEPId id, std::uint32_t eventCode, IAdjuster** out) override;
  // CreateAdjuster with id 0 and event code 0.
  virtual HRESULT CreateAdjuster(std::uint32_t flags, IAdjuster** out);

  // Every container notification refreshes. S_OK.
  HRESULT OnInserted(KEPCore::IIndex* container, int position, IUnknown* object) override;
  HRESULT OnRemoved(KEPCore::IIndex* container, int position, IUnknown* object) override;
  HRESULT OnReset(KEPCore::IIndex* container) override;
  HRESULT OnChanged(KEPCore::IIndex* container, int position, int hint) override;

  // Refills the shared list from the container, holds each tracked adjuster's selection within
  // it, then fires the limits-changed event and NotifyChanged (false) on each tracked adjuster.
  void Refresh();

  std::int32_t TrackedCount() const { return mTracked.Count(); }

 protected:
  // Watches the container from here on; a null adapter becomes a NamedObjectStringAdapter.
  IndexAdjusterClass(KEPId classId, const char* tag, KEPCore::IContainer* container,
                     ObjectStringAdapter* adapter);
  // Stops watching the container. Tracked adjusters that are still held are unlinked and keep
  // the list as it was; their holders decide when they go.
  ~IndexAdjusterClass() override;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<IndexAdjusterClass, IAdjusterClass, KEPCore::IIndexObserver>();
  }

 private:
  void Fill(ADJ::DiscreteData& list);

  utl::RefPtr<ADJ::DiscreteData> mList;
  KEP::String mTag;
  // Registers with the container for the class: the container holds no counted reference to
  // the class, so the class and its container do not keep each other alive.
  KEP::IndexBase mContainerIndex;
  std::unique_ptr<ObjectStringAdapter> mAdapter;
  DList<DiscreteIndexAdjuster> mTracked{false};
  KEPId mClassId;
};

// A new IndexAdjusterClass over the container, with the caller's reference; it owns the adapter
// (null gives a NamedObjectStringAdapter).
rw::AlreadyAddRefed<IAdjusterClass> CreateIndexAdjusterClass(KEPId classId, const char* tag,
                                                             KEPCore::IContainer* container,
                                                             ObjectStringAdapter* adapter);
