// Explorer class handlers. An explorer is a tree view of a document's objects, provided by an
// explorer service registered under class id 0x80000020 by a component outside the program (no
// component of the program provides it). Components describe a kind of node to it through a
// ClassHandler (node class id and three yes/no properties); documents add themselves as nodes
// through the forwarding functions of ClassHandler, which fail with CLASS_E_CLASSNOTAVAILABLE
// (and say so) while there is no explorer service.
#pragma once

#include <cstdint>

#include "kep/core/ObjectDiags.h"
#include "kep/framework/Framework.h"
#include "kep/string/KEPString.h"
#include "platform/Com.h"
#include "platform/ComObject.h"

inline constexpr KEPId kExplorerServiceClassId = 0x80000020u;

// One kind of explorer node.
struct IExplorerNodeClass : IUnknown {
  // {9C4E2B17-3A85-4D6F-B0E2-58A1C7D39F40}
  static constexpr IID kIid{0x9C4E2B17, 0x3A85, 0x4D6F, {0xB0, 0xE2, 0x58, 0xA1, 0xC7, 0xD3, 0x9F, 0x40}};
  virtual std::uint32_t GetId() = 0;
  // Defined by each concrete node class for its explorer: what a node of the class shows for
  // the object.
  virtual HRESULT DescribeNode(IUnknown* object, IUnknown** node) = 0;
  // The three node-class flags; their meaning belongs to the explorer.
  virtual bool FirstFlag() = 0;
  virtual bool SecondFlag() = 0;
  virtual bool ThirdFlag() = 0;

 protected:
  ~IExplorerNodeClass() = default;
};

// A node class whose nodes hold other nodes.
struct IExplorerContainerClass : IExplorerNodeClass {
  // {75F8CB07-49DF-4957-BFD3-14C1AC7FD3D2}
  static constexpr IID kIid{0x75F8CB07, 0x49DF, 0x4957, {0xBF, 0xD3, 0x14, 0xC1, 0xAC, 0x7F, 0xD3, 0xD2}};
  virtual std::int32_t ContainerOperation() = 0;

 protected:
  ~IExplorerContainerClass() = default;
};

// What a node class is made from: its name, a 64-bit node id, a further caller value.
struct ExplorerNodeDescription {
  KEP::IOVAString* name = nullptr;
  std::uint64_t nodeId = 0;
  std::uint64_t value = 0;
  std::uint32_t reserved = 0;
};

// The explorer service.
struct IExplorerClassService : IUnknown {
  // {DC2D57AC-AEFE-4E73-8223-00C518CB03B0}
  static constexpr IID kIid{0xDC2D57AC, 0xAEFE, 0x4E73, {0x82, 0x23, 0x00, 0xC5, 0x18, 0xCB, 0x03, 0xB0}};
  // A node class for the document, one reference in out.
  virtual HRESULT CreateDocumentNodeClass(IUnknown* document, const ExplorerNodeDescription* description,
                                          IExplorerNodeClass** out) = 0;
  // A node class for an id, one reference in out.
  virtual HRESULT CreateIdNodeClass(std::uint32_t id, const ExplorerNodeDescription* description,
                                    IExplorerNodeClass** out) = 0;
  // Object queries: the node that shows the object, the node class of its node, the object
  // above it in the tree, and up to `count` of its child objects from position `first` (one
  // reference each; `fetched` receives how many).
  virtual HRESULT GetObjectNode(IUnknown* object, IUnknown** node) = 0;
  virtual HRESULT GetObjectNodeClass(IUnknown* object, IExplorerNodeClass** out) = 0;
  virtual HRESULT GetParentObject(IUnknown* object, IUnknown** parent) = 0;
  virtual HRESULT GetChildObjects(IUnknown* object, std::uint32_t first, std::uint32_t count, IUnknown** children,
                                  std::uint32_t* fetched) = 0;
  virtual HRESULT UpdateNode(IUnknown* object, std::uint32_t first, std::uint32_t second) = 0;
  virtual HRESULT FindNodeClass(KEP::IOVAString* name, IExplorerNodeClass** out) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IExplorerClassService() = default;
};

// The explorer service, null while no component registered it.
using ExplorerClassServiceAccessor =
    KEPCore::CachedAccessor<IExplorerClassService,
                            &KEPCore::LookupFactoryClass<IExplorerClassService, kExplorerServiceClassId>>;

// Base of the classes that tell the explorer how to show one kind of node. Reference-counted
// (the last Release destroys it); answers IUnknown and IExplorerContainerClass. Posts the created
// and destroyed debug events.
class ClassHandler : public IExplorerContainerClass, public KEPObjectDiags {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  std::uint32_t GetId() override { return mNodeClassId; }
  // Flag bits 0, 1 and 2.
  bool FirstFlag() override { return (mFlags & 0x1u) != 0; }
  bool SecondFlag() override { return (mFlags & 0x2u) != 0; }
  bool ThirdFlag() override { return (mFlags & 0x4u) != 0; }
  std::int32_t ContainerOperation() override { return 0; }

  // The explorer service found at construction, null without one.
  IExplorerClassService* Service() const { return mService; }

  // Forwarders to the explorer service: what the service answers, or CLASS_E_CLASSNOTAVAILABLE
  // (reported) when there is none. The node class comes with one reference.
  static HRESULT MakeNodeClass(IUnknown* document, const KEP::String& name, std::uint64_t nodeId,
                               std::uint64_t value, IExplorerNodeClass** out);
  static HRESULT MakeNodeClass(std::uint32_t id, const KEP::String& name, std::uint64_t nodeId,
                               std::uint64_t value, IExplorerNodeClass** out);
  // The object queries, handed to the service unchanged.
  static HRESULT GetObjectNode(IUnknown* object, IUnknown** node);
  static HRESULT GetObjectNodeClass(IUnknown* object, IExplorerNodeClass** out);
  static HRESULT GetParentObject(IUnknown* object, IUnknown** parent);
  static HRESULT GetChildObjects(IUnknown* object, std::uint32_t first, std::uint32_t count, IUnknown** children,
                                 std::uint32_t* fetched);
  static HRESULT UpdateNode(IUnknown* object, std::uint32_t first, std::uint32_t second);
  static HRESULT FindNodeClass(const KEP::String& name, IExplorerNodeClass** out);
  static HRESULT ResetExplorer();

 protected:
  ClassHandler(std::uint32_t nodeClassId, std::uint32_t flags);
  ~ClassHandler() override = default;

 private:
  rw::detail::RefCounter<rw::MultiThreadModel> mRefCount;
  std::uint32_t mNodeClassId;
  IExplorerClassService* mService;
  std::uint32_t mFlags;
};
