// Stand-ins for the client side of the document layer, which no component of the program
// implements: a host, document classes, documents, view classes, views with frames and windows,
// a view frame service, file descriptions, and macro services.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/document/Application.h"
#include "framework/document/ClientDocument.h"
#include "framework/document/DocumentInterfaces.h"
#include "framework/stream/BinStreamInterfaces.h"
#include "kep/actions/Action.h"
#include "kep/framework/ClassObject.h"
#include "kep/framework/Framework.h"
#include "kep/framework/ObjectFactory.h"
#include "kep/messaging/MessageHandler.h"
#include "platform/ComObject.h"

namespace doctest {

using rw::ComObject;
using rw::ComPtr;
using rw::GetterAddRefs;

template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> result;
  if (object != nullptr) object->QueryInterface(I::kIid, GetterAddRefs(result));
  return result;
}

// A null text gives an empty String rather than a failure, so answers that leave the out-pointer
// null still compare as empty.
inline KEP::String Text(KEP::IOVAString* text) { return text != nullptr ? KEP::String(text) : KEP::String(); }

// An undoable step: Do answers `result` and counts, Undo counts back; both report the modified
// flag given.
class Step : public rw::ComObjectRootEx<rw::SingleThreadModel>, public KEP::IAction {
 public:
  // The default `modifies` of -1 is VARIANT_TRUE, so a default Step reports that it changed the
  // document.
  explicit Step(HRESULT result = S_OK, VARIANT_BOOL modifies = -1, std::u16string name = u"Step")
      : mResult(result), mModifies(modifies), mName(std::move(name)) {}
  // `done` counts up even when `mResult` is a failure code, so a test can see that Do was
  // attempted.
  HRESULT Do(VARIANT_BOOL* modified) override {
    ++done;
    if (modified != nullptr) *modified = mModifies;
    return mResult;
  }
  // Undo always succeeds, whatever Do answered.
  HRESULT Undo(VARIANT_BOOL* modified) override {
    --done;
    if (modified != nullptr) *modified = mModifies;
    return S_OK;
  }
  HRESULT GetName(KEP::IOVAString** name) override {
    *name = KEP::String(mName.c_str()).GetInterface();
    return S_OK;
  }
  HRESULT GetFlags(std::uint32_t* flags) override {
    *flags = 0;
    return S_OK;
  }
  HRESULT GetDescription(KEP::IOVAString** description) override {
    *description = KEP::String().GetInterface();
    return S_OK;
  }
  // Net count of Do minus Undo calls: for example, Do twice and Undo once leaves 1.
  int done = 0;

 protected:
  ~Step() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Step, KEP::IAction>(); }

 private:
  HRESULT mResult;
  VARIANT_BOOL mModifies;
  std::u16string mName;
};

// The host: records the classes registered with its manager.
class Host : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IAppHost {
 public:
  // Answers no target but still succeeds, so callers must accept a null message target.
  HRESULT GetMessageTarget(IUnknown** out) override {
    *out = nullptr;
    return S_OK;
  }
  // Keeps the raw pointer without AddRef; it is only valid while the manager keeps the class
  // alive.
  HRESULT OnDocumentClassRegistered(IDocumentClass* documentClass) override {
    registered.push_back(documentClass);
    return S_OK;
  }
  std::vector<IDocumentClass*> registered;

 protected:
  Host() = default;
  ~Host() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Host, IAppHost>(); }
};

class DocClass;

// A view: answers a frame (with a window) and a message handler that records the messages it is
// offered; its close takes it off nothing (the document does that).
class View : public rw::ComObjectRootEx<rw::SingleThreadModel>,
             public IDocView,
             public IDocViewFrame,
             public IViewWindow,
             public KEP::MessageHandler {
 public:
  // The id stays 0 if GetId leaves it unset; the answer 0 is returned for every message.
  std::int32_t HandleMessage(IMessage* message) override {
    std::uint32_t id = 0;
    message->GetId(&id);
    messages.push_back(id);
    return 0;
  }
  std::vector<std::uint32_t> messages;
  // Only counts; the view stays in its view class's `views` list.
  HRESULT CloseView() override {
    ++closes;
    return S_OK;
  }
  HRESULT SetIndex(std::int32_t value) override {
    index = value;
    return S_OK;
  }
  // The caller owns the returned reference, so one is added; the cast picks a single IUnknown path
  // through the multiple bases.
  HRESULT GetViewClass(IDocViewClass** out) override {
    *out = mClass;
    static_cast<IUnknown*>(mClass)->AddRef();
    return S_OK;
  }
  HRESULT GetDocument(IDocument** out) override {
    *out = mDocument.get();
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
  HRESULT GetActiveView(IUnknown** out) override {
    *out = nullptr;
    return S_OK;
  }
  // The view is its own window; AddRef goes through IDocView because a plain AddRef would be
  // ambiguous across the several inherited interfaces.
  HRESULT GetWindow(IViewWindow** out) override {
    *out = this;
    static_cast<IDocView*>(this)->AddRef();
    return S_OK;
  }
  HRESULT RaiseToTop() override {
    ++raised;
    return S_OK;
  }
  // Stays -1 until SetIndex is called.
  std::int32_t index = -1;
  int closes = 0;
  int raised = 0;

 protected:
  // The document is held with a counted reference; the view class is held raw.
  View(IDocViewClass* viewClass, IDocument* document) : mClass(viewClass), mDocument(document) {}
  ~View() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<View, IDocView, IDocViewFrame, IViewWindow, IMessageHandler>();
  }

 private:
  IDocViewClass* mClass;  // view classes outlive their views here
  ComPtr<IDocument> mDocument;
};

// A view class; it joins document classes through IViewClassAggBase.
class ViewClass : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                  public IDocViewClass,
                  public IViewClassAggBase {
 public:
  ViewClass(KEPId id, std::string name, std::uint32_t flags)
      : mId(id), mName(std::move(name)), mFlags(flags) {}
  HRESULT GetId(KEPId* id) override {
    *id = mId;
    return S_OK;
  }
  HRESULT GetName(KEP::IOVAString** name) override {
    *name = KEP::String(mName).GetInterface();
    return S_OK;
  }
  // Hands out whatever the test set in the fields below, including the answer code.
  HRESULT GetResources(void** module, ViewClassResources* resources) override {
    *module = resourceModule;
    *resources = menuResources;
    return resourcesAnswer;
  }
  // What GetResources answers: none unless a test gives some.
  void* resourceModule = nullptr;
  ViewClassResources menuResources{};
  // S_FALSE tells the caller that no resources are given.
  HRESULT resourcesAnswer = S_FALSE;
  HRESULT GetFlags(std::uint32_t* flags) override {
    *flags = mFlags;
    return S_OK;
  }
  // Two references result: one kept in `views`, so every view lives as long as its view class, and
  // one handed to the caller.
  HRESULT CreateView(IDocument* document, IDocView** out) override {
    ComPtr<ComObject<View>> view = ComObject<View>::Create(this, document);
    views.push_back(view);
    *out = view.get();
    view.get()->AddRef();
    return S_OK;
  }
  HRESULT BuildDefaultCommands(IUnknown*) override {
    ++builds;
    return S_OK;
  }
  HRESULT SetTarget(void*) override { return S_OK; }
  // Counts only; nothing is released, so views and document links remain.
  HRESULT Detach() override {
    ++detaches;
    return S_OK;
  }
  std::vector<ComPtr<ComObject<View>>> views;
  int builds = 0;
  int detaches = 0;

 protected:
  ~ViewClass() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<ViewClass, IDocViewClass, IViewClassAggBase>(); }

 private:
  KEPId mId;
  std::string mName;
  std::uint32_t mFlags;
};

inline ComPtr<ComObject<ViewClass>> MakeViewClass(KEPId id, std::string name, std::uint32_t flags) {
  return ComObject<ViewClass>::Create(id, std::move(name), flags);
}

// A file description that answers only the flags it was made with.
class FileDescr : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IDocFileDescr {
 public:
  explicit FileDescr(std::uint32_t flags) : mFlags(flags) {}
  HRESULT GetFlags(std::uint32_t* flags) override {
    *flags = mFlags;
    return S_OK;
  }

 protected:
  ~FileDescr() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<FileDescr, IDocFileDescr>(); }

 private:
  std::uint32_t mFlags;
};

// A client document: its settings are one number, stored in "DocSettings".
class Document : public KEP::Document, public IPersistObject, public IChildDocumentStorage {
 public:
  // With `refuseClose` set, the answer is 0 (cannot close), yet the call still succeeds.
  HRESULT CanClose(VARIANT_BOOL* canClose) override {
    *canClose = refuseClose ? 0 : 1;
    return S_OK;
  }
  // Counts before handing on to the base, so the count rises even if the base close fails.
  HRESULT OnClose() override {
    ++closes;
    return KEP::Document::OnClose();
  }
  HRESULT OnNewDocument() override {
    ++newDocumentCalls;
    return S_OK;
  }
  HRESULT OnExecuted() override {
    ++executed;
    return S_OK;
  }
  // The whole persisted state is one long read into `setting`; it mirrors Save's single WriteLong.
  HRESULT Load(IBinInStream* in) override { return in->ReadLong(&setting); }
  // `duringSave` runs first and still runs when `failSave` is set; with `failSave`, nothing is
  // written and E_FAIL is returned.
  HRESULT Save(IBinOutStream* out) override {
    if (duringSave) duringSave();
    return failSave ? E_FAIL : out->WriteLong(setting);
  }
  // Every document reports class id 0.
  HRESULT GetClassId(KEPId* id) override {
    *id = 0;
    return S_OK;
  }
  HRESULT SaveChild(IStorage*) override {
    ++childSaves;
    return S_OK;
  }
  HRESULT LoadChild(IStorage*) override {
    ++childLoads;
    return S_OK;
  }

  std::int32_t setting = 0;
  bool refuseClose = false;
  bool failSave = false;
  std::function<void()> duringSave;  // runs while the document's settings are saved
  int closes = 0;
  int newDocumentCalls = 0;
  int executed = 0;
  // Counted only in LoadContents, not in Load, so it counts storage loads rather than settings
  // reads.
  int loads = 0;
  int childSaves = 0;
  int childLoads = 0;

 protected:
  Document() = default;
  ~Document() override = default;
  // Besides the interfaces this class implements, the map answers IDocumentFile and
  // IUntitledDocument for the base document.
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<Document, ICustomDocument, IDocumentFile, IUntitledDocument, IPersistObject,
                              IChildDocumentStorage>();
  }
  // Delegates to the framework document behind this client and folds its HRESULT into a bool.
  bool SaveContents(IStorage* storage) override { return SUCCEEDED(GetDocument()->SaveToStorage(storage)); }
  bool LoadContents(IStorage* storage) override {
    ++loads;
    return SUCCEEDED(GetDocument()->LoadFromStorage(storage));
  }
};

// A client document class: an outer object with a document-class base aggregated in it.
class DocClass : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IDocumentClassIdentity {
 public:
  // Defaults: a root class named "Doc" with no flags, up to 100 documents and a null GUID.
  struct Options {
    std::string name = "Doc";
    std::uint32_t flags = 0;
    std::int32_t maxDocuments = 100;
    bool root = true;
    GUID guid = GUID_NULL;
  };
  explicit DocClass(Options options) : mOptions(std::move(options)) {}

  HRESULT GetName(KEP::IOVAString** name) override {
    *name = KEP::String(mOptions.name).GetInterface();
    return S_OK;
  }
  HRESULT GetFlags(std::uint32_t* flags) override {
    *flags = mOptions.flags;
    return S_OK;
  }
  // `out` is cleared first, so on E_FAIL the caller sees null; on success one reference stays in
  // `documents` and one goes to the caller.
  HRESULT CreateDocument(IDocManager*, IDocumentSite* site, std::uint32_t, IUnknown** out) override {
    auto document =
        KEP::Document::Create<Document>(site, static_cast<IDocumentClassIdentity*>(this), mOptions.root);
    *out = nullptr;
    if (!document) return E_FAIL;
    documents.push_back(document);
    *out = static_cast<ICustomDocument*>(document.get());
    (*out)->AddRef();
    return S_OK;
  }
  // Records each call, so a class given two parents lists both; pointers are not counted.
  HRESULT SetParentClass(IDocumentClass* parent) override {
    parents.push_back(parent);
    return S_OK;
  }
  HRESULT OnShutdown() override {
    ++shutdowns;
    return S_OK;
  }
  HRESULT GetMaxDocuments(std::int32_t* count) override {
    *count = mOptions.maxDocuments;
    return S_OK;
  }
  HRESULT Notify() override {
    ++notifies;
    return S_OK;
  }
  // Points into `mOptions`, valid only while this class object lives.
  HRESULT GetClassGuid(const GUID** guid) override {
    *guid = &mOptions.guid;
    return S_OK;
  }

  // Makes the document-class base through the framework's class object.
  bool AttachBase() {
    // Fetches the framework's base class object; when it is not registered, `bases` stays empty
    // and AttachBase answers false.
    ComPtr<IDocClassBaseClass> bases;
    ObjectFactoryAccessor::Get()->GetClassObject(KEPCore::DocumentClassIds::kDocumentClassBase,
                                                 IDocClassBaseClass::kIid, GetterAddRefs(bases));
    if (!bases) return false;
    // This object is passed as the identity that owns the base; success also requires that a base
    // was actually made.
    return SUCCEEDED(bases->CreateDocClassBase(GetterAddRefs(mBase),
                                               static_cast<IDocumentClassIdentity*>(this), mOptions.root)) &&
           mBase;
  }
  // The aggregated base's IDocumentClass; no reference is added (it lives as long as this object).
  IDocumentClass* Class() { return As<IDocumentClass>(static_cast<IDocumentClassIdentity*>(this)).get(); }

  // Own interfaces come first; only E_NOINTERFACE, with a base attached, falls through to the
  // aggregated base. That path is how Class() reaches IDocumentClass.
  template <class T>
  static HRESULT InternalQueryInterface(T* self, std::span<const rw::InterfaceEntry<T>> map, REFIID riid,
                                        void** ppv) {
    const HRESULT hr =
        rw::ComObjectRootEx<rw::SingleThreadModel>::InternalQueryInterface(self, map, riid, ppv);
    if (hr != E_NOINTERFACE || !self->mBase) return hr;
    return self->mBase->QueryInterface(riid, ppv);
  }

  // Holds every document this class made; the fixture's TearDown clears it so the documents are
  // released.
  std::vector<ComPtr<ComObject<Document>>> documents;
  std::vector<IDocumentClass*> parents;
  int shutdowns = 0;
  int notifies = 0;

 protected:
  ~DocClass() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<DocClass, IDocumentClassIdentity, ICustomDocumentClass>();
  }

 private:
  Options mOptions;
  ComPtr<IUnknown> mBase;
};

// EXPECT_TRUE does not stop the test, so a class without a base is still returned; its Class() is
// then null.
inline ComPtr<ComObject<DocClass>> MakeDocClass(DocClass::Options options) {
  ComPtr<ComObject<DocClass>> documentClass = ComObject<DocClass>::Create(std::move(options));
  EXPECT_TRUE(documentClass->AttachBase());
  return documentClass;
}

// GUIDs differ only in their first field: Guid(1) and Guid(2) share all other parts.
inline GUID Guid(std::uint32_t n) { return GUID{n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// The view frame service: hands out an active frame whose active view the test sets, and records
// the frames it is asked for.
class FrameService : public KEPClassObjectBase<IKEPClassObject>, public IViewFrameFactory {
 public:
  // Records the flag of each request but makes no frame; the null answer still comes with S_OK.
  HRESULT CreateFrame(bool flag, IDocViewFrame*, IDocViewFrame** out) override {
    frameFlags.push_back(flag);
    *out = nullptr;
    return S_OK;
  }
  // Defined after ActiveFrame, which it needs as a complete type.
  HRESULT GetActiveFrame(IDocViewFrame** out) override;
  ComPtr<IDocView> activeView;
  // When false, GetActiveFrame succeeds with a null frame.
  bool haveFrame = true;
  std::vector<bool> frameFlags;

 protected:
  // Registers under the view frame service id, so the framework finds it by that id.
  FrameService()
      : KEPClassObjectBase<IKEPClassObject>(KEPCore::DocumentClassIds::kViewFrameService,
                                            KEP::String("FrameService")) {}
  ~FrameService() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<FrameService, IKEPClassObject, IViewFrameFactory>();
  }
};

class ActiveFrame : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IDocViewFrame {
 public:
  explicit ActiveFrame(IDocView* view) : mView(view) {}
  HRESULT GetActiveView(IUnknown** out) override {
    *out = mView.get();
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
  // A frame without a window: callers get null and E_NOTIMPL.
  HRESULT GetWindow(IViewWindow** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }

 protected:
  ~ActiveFrame() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<ActiveFrame, IDocViewFrame>(); }

 private:
  ComPtr<IDocView> mView;
};

// take() passes the creation reference straight to the caller, so no extra AddRef is needed; a
// null `activeView` gives a frame whose active view is null.
inline HRESULT FrameService::GetActiveFrame(IDocViewFrame** out) {
  *out = nullptr;
  if (!haveFrame) return S_OK;
  *out = ComObject<ActiveFrame>::Create(activeView.get()).take();
  return S_OK;
}

// An application host object that aggregates the core application object.
class HostWithApplication : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IAppHost {
 public:
  // The caller owns the answer, so a reference is added; with no target set, it answers null with
  // S_OK.
  HRESULT GetMessageTarget(IUnknown** out) override {
    *out = messageTarget.get();
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
  ComPtr<IUnknown> messageTarget;
  HRESULT OnDocumentClassRegistered(IDocumentClass*) override { return S_OK; }
  // This host is passed as the outer object and IID_IUnknown is requested, as COM aggregation
  // requires, so the application's interfaces are reached through `application`.
  bool CreateApplication() {
    return SUCCEEDED(ObjectFactoryAccessor::Get()->CreateInstance(static_cast<IAppHost*>(this),
                                                                  KEPCore::DocumentClassIds::kApplication,
                                                                  IID_IUnknown, GetterAddRefs(application)));
  }
  // Answers an empty pointer when no application was created or it lacks IKEPCoreApplication.
  ComPtr<IKEPCoreApplication> App() { return As<IKEPCoreApplication>(application.get()); }
  ComPtr<IUnknown> application;

 protected:
  HostWithApplication() = default;
  ~HostWithApplication() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<HostWithApplication, IAppHost>(); }
};

}  // namespace doctest
