// KEPCore::DocClassBase: the framework half of a client's document class, aggregated into it. It
// keeps the class's view classes, child document classes and file descriptions, and knows the
// class's active document. ChildDocClassBase and RootDocClassBase are the two kinds that the
// class object KEPCore::DocumentClassAggBaseClass (0x80000012) makes.
#pragma once

#include <span>
#include <vector>

#include "base/util/COMArray.h"
#include "framework/command/Command.h"
#include "framework/document/DocumentInterfaces.h"
#include "framework/document/EventHandler.h"
#include "kep/events/Subject.h"
#include "platform/ComObject.h"

namespace KEPCore {

class DocClassBase : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                     public IDocumentClass,
                     public IViewClassBaseServer,
                     public KEP::Subject,
                     public KEP::EventHandler {
 public:
  // A command the class's table does not take goes to the active document (1 without one).
  std::int32_t ExecuteCommand(std::uint32_t id) override;
  std::int32_t UpdateCommand(std::uint32_t id, void* state) override;
  HRESULT CreateViewClassBase(IUnknown* outer, IUnknown** out) override;

  // The host is kept with a reference until Shutdown (root classes) or destruction.
  virtual void SetHost(IAppHost* host) { mHost = host; }

  HRESULT GetHost(IAppHost** out) override;
  HRESULT GetDefaultViewClass(IDocViewClass** out) override;
  HRESULT GetViewClass(KEPId id, IDocViewClass** out) override;
  HRESULT ForEachViewClass(IViewClassAction* action) override;
  HRESULT EnumViewClasses(IEnumViewClasses** out) override;
  HRESULT AddChildClasses(const GUID* category) override;
  HRESULT AddChildClass(IDocumentClass* child) override;
  HRESULT EnumChildClasses(IEnumDocumentClasses** out) override;
  HRESULT EnumFileDescriptions(std::uint32_t mask, IEnumDocFileDescr** out) override;
  HRESULT AddFileDescription(IDocFileDescr* description) override;
  // Shuts the child classes down (OnShutdown, then Shutdown) and drops them, detaches and drops the
  // view classes; the file descriptions stay.
  HRESULT Shutdown() override;
  HRESULT SetActiveDocument(IDocument* document) override;
  HRESULT AddViewClassById(KEPId id) override;
  HRESULT AddViewClass(IDocViewClass* viewClass) override;
  HRESULT AddViewClasses(const GUID* category) override;

  IDocument* ActiveDocument() const { return mActiveDocument; }

 protected:
  DocClassBase() : KEP::Subject(nullptr) {}
  ~DocClassBase() override;

  IDocumentClass* Self() { return this; }
  rw::ComPtr<IAppHost> mHost;

 private:
  std::vector<rw::ComPtr<IDocViewClass>> mViewClasses;
  std::vector<rw::ComPtr<IDocumentClass>> mChildClasses;
  std::vector<rw::ComPtr<IDocFileDescr>> mFileDescriptions;
  IDocument* mActiveDocument = nullptr;
};

// A child document class: Register answers E_FAIL.
class ChildDocClassBase : public DocClassBase {
 public:
  HRESULT Register(bool) override { return E_FAIL; }

 protected:
  ChildDocClassBase() = default;
  ~ChildDocClassBase() override = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<ChildDocClassBase, IDocumentClass, ISubject, IKEPCommandHandler>();
  }
};

// A root document class, registered with the document manager. Interfaces it does not answer go to
// its inner object, the companion of class 0x80000001 when one is registered.
class RootDocClassBase : public IPostRegNotify, public DocClassBase {
 public:
  // Commands from the view-command base up to 20 past it open the view of their index.
  static constexpr std::uint32_t kViewCommandRange = 0x14;
  static std::uint32_t ViewCommandBase();

  HRESULT Register(bool) override { return S_OK; }
  HRESULT Shutdown() override;
  // Keeps the host and its message handler, and sends to the host's message target.
  void SetHost(IAppHost* host) override;
  // Builds the view commands of the class's view classes and of its child classes' (appended
  // after those of earlier calls, their indexes starting at 0 again).
  HRESULT OnPostRegistration() override;

  KEP::HandlerTableEntry* FindEntry(const KEP::EventTrigger& trigger,
                                    KEP::EventHandlerBase** object) override;
  void ForEachEntry(KEP::TableEntryAction& action) override;
  const KEP::CommandList& ViewCommands() const { return mViewCommands; }
  const std::vector<KEPId>& ViewCommandIds() const { return mViewCommandIds; }

  // Makes the inner object, aggregated in the client's class object (call once the outer object
  // is known).
  void CreateInnerObject();
  IUnknown* InnerObject() const { return mInner.get(); }

  template <class T>
  static HRESULT InternalQueryInterface(T* self, std::span<const rw::InterfaceEntry<T>> map, REFIID riid,
                                        void** ppv) {
    const HRESULT hr =
        rw::ComObjectRootEx<rw::SingleThreadModel>::InternalQueryInterface(self, map, riid, ppv);
    if (hr != E_NOINTERFACE || self->InnerObject() == nullptr || ppv == nullptr) return hr;
    return self->InnerObject()->QueryInterface(riid, ppv);
  }

 protected:
  RootDocClassBase();
  ~RootDocClassBase() override;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<RootDocClassBase, IPostRegNotify, IDocumentClass, IViewClassBaseServer,
                              ISubject, IKEPCommandHandler, IMessageHandler>();
  }

 private:
  // Sends the open-view message for the command's view class to the handler this class is
  // connected to (after the handlers registered with the message processor).
  void OnViewCommand(std::uint32_t id);
  void OnUpdateViewCommand(std::uint32_t id, void* state);

  static KEP::HandlerTableEntry sTable[];

  std::vector<KEPId> mViewCommandIds;
  rw::ComPtr<IMessageHandler> mHostHandler;
  rw::ComPtr<IUnknown> mInner;
  KEP::CommandList mViewCommands;
};

// The class object of document-class bases (0x80000012), made by the application object.
class DocumentClassAggBaseClass : public KEPClassObjectBase<IDocClassBaseClass> {
 public:
  static constexpr KEPId kClassId = DocumentClassIds::kDocumentClassBase;

  // A RootDocClassBase (root) or ChildDocClassBase aggregated in `outer`, given the host; `out`
  // gets the aggregate's own unknown. E_POINTER for a null out or outer.
  HRESULT CreateDocClassBase(IUnknown** out, IUnknown* outer, bool root) override;

 protected:
  explicit DocumentClassAggBaseClass(IUnknown* host);
  ~DocumentClassAggBaseClass() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<DocumentClassAggBaseClass, IDocClassBaseClass, IKEPClassObject>();
  }

 private:
  rw::ComPtr<IAppHost> mHost;
};

// Appends to `viewClasses`, with one reference each and in enumeration order, every class object of
// the object factory's category (null: every class object, as IObjectFactory::EnumCategory takes
// it) that answers IDocViewClass. S_OK; CLASS_E_CLASSNOTAVAILABLE without an object factory, or
// the factory's error when it cannot enumerate the category (nothing is appended then).
HRESULT AddCategoryViewClasses(const GUID* category, utl::InterfaceArray<IDocViewClass>& viewClasses);

}  // namespace KEPCore
