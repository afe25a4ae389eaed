// The interfaces of the document layer: documents and their sites, document classes, the
// document manager, the application object, and the client-side interfaces that an application
// implements for its own document classes, documents, views, frames and host. Operations keep
// the order (and, where callers rely on it, the slot) in which the framework calls them; the
// slots the framework never calls are placeholders with a default answer of E_NOTIMPL.
#pragma once

#include <cstdint>

#include "framework/executor/Executor.h"
#include "kep/core/KEPId.h"
#include "kep/framework/ClassObject.h"
#include "kep/string/IOVAString.h"
#include "platform/Com.h"
#include "platform/Storage.h"

struct IDocument;
struct IDocumentClass;
struct IDocManager;
struct IDocumentSite;
struct IDocView;
struct IDocViewClass;
struct IDocViewFrame;
struct IViewFrameFactory;
struct IDocFileDescr;
struct IAppHost;

// ---- Enumerators (Next, Skip, Reset, Clone over a copy of a list) ----

struct IEnumDocuments : IUnknown {
  // {9589BA00-5F34-11D2-B3D7-008048E6CE18}
  static constexpr IID kIid{0x9589BA00, 0x5F34, 0x11D2, {0xB3, 0xD7, 0x00, 0x80, 0x48, 0xE6, 0xCE, 0x18}};
  virtual HRESULT Next(ULONG count, IDocument** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumDocuments** out) = 0;

 protected:
  ~IEnumDocuments() = default;
};

struct IEnumDocumentClasses : IUnknown {
  // {FA7CBF21-4A84-11D1-8D05-00C0D1570D74}
  static constexpr IID kIid{0xFA7CBF21, 0x4A84, 0x11D1, {0x8D, 0x05, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  virtual HRESULT Next(ULONG count, IDocumentClass** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumDocumentClasses** out) = 0;

 protected:
  ~IEnumDocumentClasses() = default;
};

struct IEnumViewClasses : IUnknown {
  // {9589BA01-5F34-11D2-B3D7-008048E6CE18}
  static constexpr IID kIid{0x9589BA01, 0x5F34, 0x11D2, {0xB3, 0xD7, 0x00, 0x80, 0x48, 0xE6, 0xCE, 0x18}};
  virtual HRESULT Next(ULONG count, IDocViewClass** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumViewClasses** out) = 0;

 protected:
  ~IEnumViewClasses() = default;
};

// File descriptions: Clone answers E_NOTIMPL.
struct IEnumDocFileDescr : IUnknown {
  static constexpr IID kIid{0x3B8E61D4, 0x9A27, 0x4C05, {0xB1, 0x6F, 0x2E, 0x84, 0xD9, 0x50, 0x7C, 0x3A}};
  virtual HRESULT Next(ULONG count, IDocFileDescr** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumDocFileDescr** out) = 0;

 protected:
  ~IEnumDocFileDescr() = default;
};

// ---- Visitors that live on the caller's stack ----

// Visits the documents of a tree (IDocument::ForEachDocument).
struct IDocumentAction : IUnknown {
  static constexpr IID kIid{0x6E2B4C17, 0x58A0, 0x4D93, {0xA7, 0x1C, 0x03, 0xF5, 0x9E, 0x2D, 0x84, 0xB6}};
  virtual HRESULT Execute(IDocument* document) = 0;

 protected:
  ~IDocumentAction() = default;
};

// Visits view classes (IDocumentClass::ForEachViewClass): 1 stops the walk, 0 lets it go on.
struct IViewClassAction : IUnknown {
  // {BD0EEF92-6A08-11D1-B2AA-00600894D72A}
  static constexpr IID kIid{0xBD0EEF92, 0x6A08, 0x11D1, {0xB2, 0xAA, 0x00, 0x60, 0x08, 0x94, 0xD7, 0x2A}};
  virtual HRESULT Execute(IDocViewClass* viewClass) = 0;

 protected:
  ~IViewClassAction() = default;
};

// ---- The framework's document interfaces ----

// A document as the framework sees it. Returned interface pointers carry one reference unless a
// comment says otherwise.
struct IDocument : IUnknown {
  // {CD8A64F4-48D2-11D1-8D03-00C0D1570D74}
  static constexpr IID kIid{0xCD8A64F4, 0x48D2, 0x11D1, {0x8D, 0x03, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  virtual HRESULT GetDocumentClass(IDocumentClass** out) = 0;
  virtual HRESULT GetDocManager(IDocManager** out) = 0;
  virtual HRESULT GetHost(IAppHost** out) = 0;
  // Null for a top-level document.
  virtual HRESULT GetParentDocument(IDocument** out) = 0;
  // The top of the tree; a top-level document answers itself.
  virtual HRESULT GetRootDocument(IDocument** out) = 0;
  // -1 when modified, 0 otherwise.
  virtual HRESULT IsModified(VARIANT_BOOL* modified) = 0;
  virtual HRESULT SetModified(VARIANT_BOOL modified) = 0;
  // S_OK when a view was created or activated, S_FALSE otherwise.
  virtual HRESULT OpenView(KEPId viewClassId, IViewFrameFactory* frames, IDocView** out) = 0;
  virtual HRESULT OpenViewInDefaultFrame(KEPId viewClassId, IDocView** out) = 0;
  // E_FAIL when the class has no default view class.
  virtual HRESULT CreateDefaultView() = 0;
  // S_FALSE and null when no view of that class is open.
  virtual HRESULT FindView(KEPId viewClassId, IDocView** out) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetViewCount(std::int32_t* count) = 0;
  // The action with this document, then with each child document's tree, depth first.
  virtual HRESULT ForEachDocument(IDocumentAction* action) = 0;
  virtual HRESULT Activate() = 0;
  virtual HRESULT SaveToStorage(IStorage* storage) = 0;
  virtual HRESULT LoadFromStorage(IStorage* storage) = 0;
  virtual HRESULT RestoreViews() = 0;
  // 0 when the view is one of this document's, 1 otherwise.
  virtual HRESULT IsForeignView(IDocView* view) = 0;
  // 1 when no descendant holds the view, 0 when one does.
  virtual HRESULT IsForeignToDescendants(IDocView* view) = 0;
  virtual HRESULT SetAttachment(IUnknown* attachment) = 0;
  virtual HRESULT GetAttachment(IUnknown** out) = 0;
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;

 protected:
  ~IDocument() = default;
};

// A list of open documents: the document manager's top-level documents, a document's children.
struct IDocumentSite : IUnknown {
  // {CD8A64F0-48D2-11D1-8D03-00C0D1570D74}
  static constexpr IID kIid{0xCD8A64F0, 0x48D2, 0x11D1, {0x8D, 0x03, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  // E_FAIL when the document is in the list already.
  virtual HRESULT AddDocument(IDocument* document) = 0;
  // E_FAIL when the document is not in the list.
  virtual HRESULT RemoveDocument(IDocument* document) = 0;
  virtual HRESULT EnumDocuments(IEnumDocuments** out) = 0;
  // Kept without a reference.
  virtual HRESULT SetSiteOwner(void* owner) = 0;

 protected:
  ~IDocumentSite() = default;
};

// A description of one file type under which documents of a class open and save. The framework
// reads only its flag word.
struct IDocFileDescr : IUnknown {
  static constexpr IID kIid{0x8C1F0A95, 0x3E62, 0x47D1, {0x9B, 0x4E, 0x75, 0x0C, 0x2A, 0xD8, 0x61, 0xF3}};
  virtual HRESULT GetFlags(std::uint32_t* flags) = 0;

 protected:
  ~IDocFileDescr() = default;
};

// The framework half of a document class (see KEPCore::DocClassBase).
struct IDocumentClass : IUnknown {
  // {CD8A64F3-48D2-11D1-8D03-00C0D1570D74}
  static constexpr IID kIid{0xCD8A64F3, 0x48D2, 0x11D1, {0x8D, 0x03, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  virtual HRESULT GetHost(IAppHost** out) = 0;
  // The first view class flagged as default (4); S_FALSE and null when none.
  virtual HRESULT GetDefaultViewClass(IDocViewClass** out) = 0;
  // E_FAIL when no view class has the id; `out` is then not written.
  virtual HRESULT GetViewClass(KEPId id, IDocViewClass** out) = 0;
  // 1 when an action call stopped the walk, else S_OK.
  virtual HRESULT ForEachViewClass(IViewClassAction* action) = 0;
  virtual HRESULT EnumViewClasses(IEnumViewClasses** out) = 0;
  virtual HRESULT AddChildClasses(const GUID* category) = 0;
  virtual HRESULT AddChildClass(IDocumentClass* child) = 0;
  virtual HRESULT EnumChildClasses(IEnumDocumentClasses** out) = 0;
  // The descriptions whose flags hold every bit of `mask`.
  virtual HRESULT EnumFileDescriptions(std::uint32_t mask, IEnumDocFileDescr** out) = 0;
  virtual HRESULT AddFileDescription(IDocFileDescr* description) = 0;
  virtual HRESULT Shutdown() = 0;
  // Kept without a reference.
  virtual HRESULT SetActiveDocument(IDocument* document) = 0;
  virtual HRESULT Register(bool registering) = 0;
  virtual HRESULT AddViewClassById(KEPId id) = 0;
  virtual HRESULT AddViewClass(IDocViewClass* viewClass) = 0;
  virtual HRESULT AddViewClasses(const GUID* category) = 0;

 protected:
  ~IDocumentClass() = default;
};

// The registry of document classes and open documents of one application.
struct IDocManager : IUnknown {
  // {77B253A1-0F9F-11D1-8CC5-00C0D1570D74}
  static constexpr IID kIid{0x77B253A1, 0x0F9F, 0x11D1, {0x8C, 0xC5, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  virtual HRESULT GetHost(IAppHost** out) = 0;
  virtual HRESULT GetActiveView(IDocView** out) = 0;
  virtual HRESULT GetActiveRootDocument(IDocument** out) = 0;
  virtual HRESULT GetActiveDocument(IDocument** out) = 0;
  virtual HRESULT RegisterDocumentClass(IDocumentClass* documentClass) = 0;
  virtual HRESULT RegisterDocumentClasses(const GUID* category) = 0;
  virtual HRESULT GetDocumentClassCount(std::uint32_t* count) = 0;
  virtual HRESULT FindDocumentClass(KEP::IOVAString* name, IDocumentClass** out) = 0;
  virtual HRESULT FindDocumentClassById(const GUID* classGuid, IDocumentClass** out) = 0;
  virtual HRESULT EnumDocumentClasses(IEnumDocumentClasses** out) = 0;
  virtual HRESULT EnumFileDescriptions(std::uint32_t mask, IEnumDocFileDescr** out) = 0;
  virtual HRESULT CreateDocument(const GUID* classGuid, IDocument** out) = 0;
  virtual HRESULT UnsupportedOperation() = 0;
  virtual HRESULT CloseActiveDocument() = 0;
  virtual HRESULT CloseAllDocuments() = 0;
  virtual HRESULT Shutdown() = 0;
  virtual HRESULT EnumDocuments(IEnumDocuments** out) = 0;
  virtual HRESULT FindViewClass(KEP::IOVAString* name, IDocViewClass** out) = 0;
  virtual HRESULT FindDocument(KEP::IOVAString* title, IDocument** out) = 0;
  virtual HRESULT NotifyDocumentClasses() = 0;

 protected:
  ~IDocManager() = default;
};

// Marker interface of the document manager.
struct IDocumentManagerUI : IUnknown {
  // {93476A93-426C-4506-8119-24DD8A1A748D}
  static constexpr IID kIid{0x93476A93, 0x426C, 0x4506, {0x81, 0x19, 0x24, 0xDD, 0x8A, 0x1A, 0x74, 0x8D}};

 protected:
  ~IDocumentManagerUI() = default;
};

struct IObjectRegistration : IUnknown {
  // {2A4B54F0-51B6-11D2-B7AA-008048C36FE8}
  static constexpr IID kIid{0x2A4B54F0, 0x51B6, 0x11D2, {0xB7, 0xAA, 0x00, 0x80, 0x48, 0xC3, 0x6F, 0xE8}};
  virtual HRESULT RegisterObjects() = 0;
  virtual HRESULT RevokeObjects() = 0;

 protected:
  ~IObjectRegistration() = default;
};

// Makes view-class aggregates for a document class's view classes.
struct IViewClassBaseServer : IUnknown {
  // {01F9FF91-D8C9-11D1-B2F2-00600894D72A}
  static constexpr IID kIid{0x01F9FF91, 0xD8C9, 0x11D1, {0xB2, 0xF2, 0x00, 0x60, 0x08, 0x94, 0xD7, 0x2A}};
  // A view-class aggregate in `outer`, given the class's host; `out` gets its own unknown.
  virtual HRESULT CreateViewClassBase(IUnknown* outer, IUnknown** out) = 0;

 protected:
  ~IViewClassBaseServer() = default;
};

// Told when the registration of a root document class is complete.
struct IPostRegNotify : IUnknown {
  // {BD0EEF90-6A08-11D1-B2AA-00600894D72A}
  static constexpr IID kIid{0xBD0EEF90, 0x6A08, 0x11D1, {0xB2, 0xAA, 0x00, 0x60, 0x08, 0x94, 0xD7, 0x2A}};
  // Builds the class's view commands.
  virtual HRESULT OnPostRegistration() = 0;

 protected:
  ~IPostRegNotify() = default;
};

// The class object (0x80000011) that makes document bases aggregated into client documents.
struct IDocumentBaseClass : IKEPClassObject {
  // {D6F52E82-B34D-11D3-80C7-005004AD3C53}
  static constexpr IID kIid{0xD6F52E82, 0xB34D, 0x11D3, {0x80, 0xC7, 0x00, 0x50, 0x04, 0xAD, 0x3C, 0x53}};
  // A root document base when `root` is non-zero, else a child document base, aggregated in
  // `outer`; `out` receives the aggregate's own unknown.
  virtual HRESULT CreateDocument(IUnknown* documentClass, IDocumentSite* site, IUnknown* outer,
                                 std::uint8_t root, IUnknown** out) = 0;

 protected:
  ~IDocumentBaseClass() = default;
};

// The class object (0x80000012) that makes document-class bases aggregated into client classes.
struct IDocClassBaseClass : IKEPClassObject {
  // {7B542012-6854-11D1-B2A7-00600894D72A}
  static constexpr IID kIid{0x7B542012, 0x6854, 0x11D1, {0xB2, 0xA7, 0x00, 0x60, 0x08, 0x94, 0xD7, 0x2A}};
  virtual HRESULT CreateDocClassBase(IUnknown** out, IUnknown* outer, bool root) = 0;

 protected:
  ~IDocClassBaseClass() = default;
};

// The core's application object.
struct IKEPCoreApplication : IUnknown {
  static constexpr IID kIid{0x2E7F0D51, 0x6C3A, 0x4B8E, {0x9D, 0x21, 0x4A, 0x07, 0xB3, 0x5C, 0xE8, 0x19}};
  // Null before Initialise.
  virtual HRESULT GetDocManager(IDocManager** out) = 0;
  virtual HRESULT Initialise() = 0;

 protected:
  ~IKEPCoreApplication() = default;
};

// A root document's window positions (see KEPCore::WindowPositions).
struct WindowKey {
  std::uint32_t viewClassId = 0;
  std::uint32_t instance = 0;
  friend bool operator<(const WindowKey& a, const WindowKey& b) {
    return a.viewClassId != b.viewClassId ? a.viewClassId < b.viewClassId : a.instance < b.instance;
  }
  friend bool operator==(const WindowKey&, const WindowKey&) = default;
};

struct WindowRecord {
  std::int32_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
  std::uint32_t state = 3;
  // Not stored; a record the map makes starts them at 0.
  std::int32_t extra0 = 0, extra1 = 0;
  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

struct IWindowPositions : IUnknown {
  // {7BD970DC-6489-467B-A80B-ECF57194D79E}
  static constexpr IID kIid{0x7BD970DC, 0x6489, 0x467B, {0xA8, 0x0B, 0xEC, 0xF5, 0x71, 0x94, 0xD7, 0x9E}};
  // E_FAIL when the key is not in the map.
  virtual HRESULT GetWindowPosition(WindowKey key, WindowRecord* out) = 0;
  virtual HRESULT SetWindowPosition(WindowKey key, const WindowRecord& record) = 0;

 protected:
  ~IWindowPositions() = default;
};

namespace KEPCore {
struct IContainer;
}  // namespace KEPCore

// The root document's own operations.
struct IRootDocument : IUnknown {
  // {CDFC0575-1111-4164-B357-4B6AADB73C0D}
  static constexpr IID kIid{0xCDFC0575, 0x1111, 0x4164, {0xB3, 0x57, 0x4B, 0x6A, 0xAD, 0xB7, 0x3C, 0x0D}};
  virtual HRESULT GetMacros(KEPCore::IContainer** out) = 0;
  // E_FAIL when no macro manager class (0x80000025) is registered.
  virtual HRESULT GetMacroManager(IUnknown** out) = 0;
  // 1 when the macro was queued, 0 otherwise.
  virtual HRESULT PlayMacro(IUnknown* macro) = 0;

 protected:
  ~IRootDocument() = default;
};

// A child document's part of its root document's compound file; both operations receive the
// root storage.
struct IChildDocumentStorage : IUnknown {
  // {771AAFEE-C4EF-4BF1-AEF6-C24291A30EC0}
  static constexpr IID kIid{0x771AAFEE, 0xC4EF, 0x4BF1, {0xAE, 0xF6, 0xC2, 0x42, 0x91, 0xA3, 0x0E, 0xC0}};
  virtual HRESULT SaveChild(IStorage* root) = 0;
  virtual HRESULT LoadChild(IStorage* root) = 0;

 protected:
  ~IChildDocumentStorage() = default;
};

// ---- Client-side interfaces: implemented by an application's classes, documents, views ----

// A client's document class (the outer object that aggregates a document-class base). The first
// three slots are the client's own.
struct ICustomDocumentClass : IUnknown {
  // {7B542011-6854-11D1-B2A7-00600894D72A}
  static constexpr IID kIid{0x7B542011, 0x6854, 0x11D1, {0xB2, 0xA7, 0x00, 0x60, 0x08, 0x94, 0xD7, 0x2A}};
  virtual HRESULT ClientOperation1() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation2() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation3() { return E_NOTIMPL; }
  virtual HRESULT GetName(KEP::IOVAString** name) = 0;
  // Bit 0: hidden from file lists; bit 1: the default class.
  virtual HRESULT GetFlags(std::uint32_t* flags) = 0;
  virtual HRESULT CreateDocument(IDocManager* manager, IDocumentSite* site, std::uint32_t flags,
                                 IUnknown** out) = 0;
  virtual HRESULT SetParentClass(IDocumentClass* parent) = 0;
  virtual HRESULT OnShutdown() = 0;
  virtual HRESULT GetMaxDocuments(std::int32_t* count) = 0;
  virtual HRESULT Notify() = 0;

 protected:
  ~ICustomDocumentClass() = default;
};

// The class GUID of a client's document class (its eleventh operation).
struct IDocumentClassIdentity : ICustomDocumentClass {
  // {6661C952-7834-4020-95F5-B688F3CC20BF}
  static constexpr IID kIid{0x6661C952, 0x7834, 0x4020, {0x95, 0xF5, 0xB6, 0x88, 0xF3, 0xCC, 0x20, 0xBF}};
  virtual HRESULT GetClassGuid(const GUID** guid) = 0;

 protected:
  ~IDocumentClassIdentity() = default;
};

// A client's document (see KEP::Document).
struct ICustomDocument : IUnknown {
  // {6786FCE0-0F95-11D1-8CC5-00C0D1570D74}
  static constexpr IID kIid{0x6786FCE0, 0x0F95, 0x11D1, {0x8C, 0xC5, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  virtual HRESULT GetTitle(KEP::IOVAString** title) = 0;
  virtual HRESULT CanClose(VARIANT_BOOL* canClose) = 0;
  virtual HRESULT OnClose() = 0;
  virtual HRESULT ClientPointer(void** out) = 0;
  virtual HRESULT ClientValue(int* out) = 0;
  virtual HRESULT GetUndoHistory(KEPCore::IUndoHistory** out) = 0;
  virtual HRESULT OnNewDocument() = 0;
  virtual HRESULT OnExecuted() = 0;

 protected:
  ~ICustomDocument() = default;
};

// A document with an "Untitled" number and a path (the file face of a client document).
struct IUntitledDocument : IUnknown {
  // {37B47E10-45E8-11D2-B79F-008048C36FE8}
  static constexpr IID kIid{0x37B47E10, 0x45E8, 0x11D2, {0xB7, 0x9F, 0x00, 0x80, 0x48, 0xC3, 0x6F, 0xE8}};
  // Path and title become `path`.
  virtual HRESULT SetPathName(KEP::IOVAString* path) = 0;
  // Title "Untitled <n>".
  virtual HRESULT SetUntitledNumber(std::int32_t number) = 0;

 protected:
  ~IUntitledDocument() = default;
};

// Opening and saving a client document as a compound file.
struct IDocumentFile : IUntitledDocument {
  static constexpr IID kIid{0x5A0C93E2, 0x1D74, 0x4F0B, {0x8E, 0x3A, 0x62, 0x91, 0xC4, 0x0D, 0x7B, 0x25}};
  // Create-if-missing flag of OpenFile.
  static constexpr std::uint32_t kCreateIfMissing = 0x100;
  // Flag of SaveFileAs: the document takes the new path and title.
  static constexpr std::uint32_t kRename = 0x1;
  virtual HRESULT OpenFile(KEP::IOVAString* path, IUnknown* unused, std::uint32_t flags) = 0;
  virtual HRESULT SaveFile() = 0;
  virtual HRESULT SaveFileAs(KEP::IOVAString* path, IUnknown* unused, std::uint32_t flags) = 0;

 protected:
  ~IDocumentFile() = default;
};

// A view of a document.
struct IDocView : IUnknown {
  // {CD8A64F2-48D2-11D1-8D03-00C0D1570D74}
  static constexpr IID kIid{0xCD8A64F2, 0x48D2, 0x11D1, {0x8D, 0x03, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  virtual HRESULT ClientOperation1() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation2() { return E_NOTIMPL; }
  // Closes the view; it must leave its document's view list (see KEPCore::CDocBase::RemoveView).
  virtual HRESULT CloseView() = 0;
  virtual HRESULT SetIndex(std::int32_t index) = 0;
  virtual HRESULT ClientOperation5() { return E_NOTIMPL; }
  // The data the view's Edit and File commands (Cut to Select All) carry in their messages; the
  // view-class aggregate sends it with the command's message. A view without data leaves 0.
  virtual HRESULT GetCommandData(std::uint64_t* data) {
    (void)data;
    return E_NOTIMPL;
  }
  virtual HRESULT ClientOperation7() { return E_NOTIMPL; }
  virtual HRESULT GetViewClass(IDocViewClass** out) = 0;
  virtual HRESULT GetDocument(IDocument** out) = 0;

 protected:
  ~IDocView() = default;
};

// The resources of a view class's menu command.
struct ViewClassResources {
  std::uint32_t bitmapId = 0;
  std::uint32_t accelerator = 0;
  std::uint32_t firstTextId = 0;
  std::uint32_t secondTextId = 0;
};

// A kind of view of a document.
struct IDocViewClass : IUnknown {
  // {CD8A64F1-48D2-11D1-8D03-00C0D1570D74}
  static constexpr IID kIid{0xCD8A64F1, 0x48D2, 0x11D1, {0x8D, 0x03, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  // Flag bits: single instance, listed in the view menu, default view, passed to the frame factory.
  static constexpr std::uint32_t kSingleInstance = 0x1;
  static constexpr std::uint32_t kListed = 0x2;
  static constexpr std::uint32_t kDefaultView = 0x4;
  static constexpr std::uint32_t kFrameFlag = 0x8;
  virtual HRESULT GetId(KEPId* id) = 0;
  virtual HRESULT ClientOperation2() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation3() { return E_NOTIMPL; }
  virtual HRESULT GetName(KEP::IOVAString** name) = 0;
  virtual HRESULT GetResources(void** module, ViewClassResources* resources) = 0;
  virtual HRESULT GetFlags(std::uint32_t* flags) = 0;
  virtual HRESULT CreateView(IDocument* document, IDocView** out) = 0;

 protected:
  ~IDocViewClass() = default;
};

// The framework half of a view class (see the view-class aggregate), which a view class must answer
// to join a document class.
struct IViewClassAggBase : IUnknown {
  // {165E5211-D987-11D1-B2F2-00600894D72A}
  static constexpr IID kIid{0x165E5211, 0xD987, 0x11D1, {0xB2, 0xF2, 0x00, 0x60, 0x08, 0x94, 0xD7, 0x2A}};
  // Called with the document class when the view class joins it.
  virtual HRESULT BuildDefaultCommands(IUnknown* documentClass) = 0;
  // The object that receives the view class's commands first (no reference is held).
  virtual HRESULT SetTarget(void* target) = 0;
  // Drops the owner (the document class is shutting down).
  virtual HRESULT Detach() = 0;

 protected:
  ~IViewClassAggBase() = default;
};

// How a view class describes itself to its view-class aggregate: the name and flag word stand at
// the places of IDocViewClass::GetName and IDocViewClass::GetFlags. Flag bits 0x10000 to 0x100000
// choose the default Edit and File commands of the view class.
struct IViewClassInfo : IDocViewClass {
  // {216EA591-42AF-11D2-B79C-008048C36FE8}
  static constexpr IID kIid{0x216EA591, 0x42AF, 0x11D2, {0xB7, 0x9C, 0x00, 0x80, 0x48, 0xC3, 0x6F, 0xE8}};

 protected:
  ~IViewClassInfo() = default;
};

// The window of a frame. Raising it replaces the platform's z-order call.
struct IViewWindow : IUnknown {
  static constexpr IID kIid{0x1F7A3E58, 0xC4D2, 0x4B69, {0x8E, 0x05, 0x6A, 0xB3, 0x91, 0x7F, 0x2C, 0xD4}};
  virtual HRESULT ClientOperation1() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation2() { return E_NOTIMPL; }
  // Brings the window to the top without moving or sizing it.
  virtual HRESULT RaiseToTop() = 0;

 protected:
  ~IViewWindow() = default;
};

// The frame around a view; a view answers it when it has one.
struct IDocViewFrame : IUnknown {
  // {168D30B1-30B5-11D1-8CEB-00C0D1570D74}
  static constexpr IID kIid{0x168D30B1, 0x30B5, 0x11D1, {0x8C, 0xEB, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  virtual HRESULT ClientOperation1() { return E_NOTIMPL; }
  virtual HRESULT GetActiveView(IUnknown** out) = 0;
  virtual HRESULT ClientOperation3() { return E_NOTIMPL; }
  virtual HRESULT GetWindow(IViewWindow** out) = 0;

 protected:
  ~IDocViewFrame() = default;
};

// The view frame service (class id 0x80000010).
struct IViewFrameFactory : IUnknown {
  // {8F0AA081-0938-11D1-8CBF-00C0D1570D74}
  static constexpr IID kIid{0x8F0AA081, 0x0938, 0x11D1, {0x8C, 0xBF, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  virtual HRESULT CreateFrame(bool flag, IDocViewFrame* view, IDocViewFrame** out) = 0;
  virtual HRESULT ClientOperation2() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation3() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation4() { return E_NOTIMPL; }
  virtual HRESULT GetActiveFrame(IDocViewFrame** out) = 0;

 protected:
  ~IViewFrameFactory() = default;
};

// The application's host object, given to the application object by aggregation.
struct IAppHost : IUnknown {
  // {70380571-34EA-11D3-8099-005004AD3C53}
  static constexpr IID kIid{0x70380571, 0x34EA, 0x11D3, {0x80, 0x99, 0x00, 0x50, 0x04, 0xAD, 0x3C, 0x53}};
  virtual HRESULT ClientOperation1() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation2() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation3() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation4() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation5() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation6() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation7() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation8() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation9() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation10() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation11() { return E_NOTIMPL; }
  // The object whose message handler receives the messages of root document classes.
  virtual HRESULT GetMessageTarget(IUnknown** out) = 0;
  virtual HRESULT ClientOperation13() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation14() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation15() { return E_NOTIMPL; }
  virtual HRESULT ClientOperation16() { return E_NOTIMPL; }
  virtual HRESULT OnDocumentClassRegistered(IDocumentClass* documentClass) = 0;

 protected:
  ~IAppHost() = default;
};

// The arguments of a framework message that carries data: the view-class id of an open-view message
// (0x80010000), the view-class id, instance and rectangle of a window-position message
// (0x80010001 to 0x80010005), the macro name of a run-macro message (0x8001000F). A message answers
// it when the application's message dispatcher gave it data.
struct IMessageArguments : IUnknown {
  static constexpr IID kIid{0x4C8E2B17, 0x90D3, 0x4A6F, {0xB2, 0x5E, 0x1D, 0x7A, 0x03, 0xC9, 0x46, 0xE8}};
  // The 32-bit values, in order; valid while the message lives.
  virtual HRESULT GetValues(const std::int32_t** values, std::uint32_t* count) = 0;
  // The text argument, with one reference; empty when there is none.
  virtual HRESULT GetText(KEP::IOVAString** text) = 0;

 protected:
  ~IMessageArguments() = default;
};

// ---- Macro services that applications supply (classes 0x80000015, 0x80000022, 0x80000025) ----

// A macro: its name (first), command text (third), bitmap (fourth) and packed accelerator (fifth).
struct IMacro : IUnknown {
  // {9D8EE343-FD65-11D0-8CB9-00C0D1570D74}
  static constexpr IID kIid{0x9D8EE343, 0xFD65, 0x11D0, {0x8C, 0xB9, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};
  virtual HRESULT GetName(KEP::IOVAString** name) = 0;
  virtual HRESULT ClientOperation2() { return E_NOTIMPL; }
  virtual HRESULT GetCommandText(KEP::IOVAString** text) = 0;
  virtual HRESULT GetBitmap(void** bitmap) = 0;
  virtual HRESULT GetAccelerator(std::uint32_t* packed) = 0;

 protected:
  ~IMacro() = default;
};

// What a macro plays.
struct IMacroPlay : IUnknown {
  // {DD900E50-FD62-11D0-8CB9-00C0D1570D74}
  static constexpr IID kIid{0xDD900E50, 0xFD62, 0x11D0, {0x8C, 0xB9, 0x00, 0xC0, 0xD1, 0x57, 0x0D, 0x74}};

 protected:
  ~IMacroPlay() = default;
};

// Ends a queued macro's block.
struct IMacroBlockTerminationCondition : IUnknown {
  // {FF9DFCC1-8D76-11D2-B7E1-008048C36FE8}
  static constexpr IID kIid{0xFF9DFCC1, 0x8D76, 0x11D2, {0xB7, 0xE1, 0x00, 0x80, 0x48, 0xC3, 0x6F, 0xE8}};
  virtual HRESULT ShouldTerminate(std::int32_t pass, VARIANT_BOOL* terminate) = 0;

 protected:
  ~IMacroBlockTerminationCondition() = default;
};

struct IMacroPlayer : IUnknown {
  // {30841F91-7F4D-11D2-B7D1-008048C36FE8}
  static constexpr IID kIid{0x30841F91, 0x7F4D, 0x11D2, {0xB7, 0xD1, 0x00, 0x80, 0x48, 0xC3, 0x6F, 0xE8}};
  virtual HRESULT IsBusy(VARIANT_BOOL* busy) = 0;
  virtual HRESULT Play(IMacroPlay* macro, IMacroBlockTerminationCondition* condition) = 0;
  virtual HRESULT Queue(IMacroPlay* macro, IMacroBlockTerminationCondition* condition) = 0;

 protected:
  ~IMacroPlayer() = default;
};

struct IMacroRecorder : IUnknown {
  // {30841F90-7F4D-11D2-B7D1-008048C36FE8}
  static constexpr IID kIid{0x30841F90, 0x7F4D, 0x11D2, {0xB7, 0xD1, 0x00, 0x80, 0x48, 0xC3, 0x6F, 0xE8}};
  // 0 while not recording.
  virtual HRESULT GetState(std::int32_t* state) = 0;

 protected:
  ~IMacroRecorder() = default;
};

// The macro manager's class object: makes the manager for a root document.
struct IMacroManagerClass : IUnknown {
  // {4EF8A5E7-9D45-4972-B422-E97A5EB1D1D0}
  static constexpr IID kIid{0x4EF8A5E7, 0x9D45, 0x4972, {0xB4, 0x22, 0xE9, 0x7A, 0x5E, 0xB1, 0xD1, 0xD0}};
  virtual HRESULT CreateManager(IUnknown* documentHandler, IUnknown** out) = 0;

 protected:
  ~IMacroManagerClass() = default;
};

// Framework class ids of the document layer.
namespace KEPCore::DocumentClassIds {
inline constexpr KEPId kCompanion = 0x80000001u;
inline constexpr KEPId kViewClassBase = 0x8000000Fu;
inline constexpr KEPId kViewFrameService = 0x80000010u;
inline constexpr KEPId kDocumentBase = 0x80000011u;
inline constexpr KEPId kDocumentClassBase = 0x80000012u;
inline constexpr KEPId kMacroPlayer = 0x80000015u;
inline constexpr KEPId kMasterContainer = 0x8000001Du;
inline constexpr KEPId kStreamObjectMap = 0x8000001Cu;
inline constexpr KEPId kMacroRecorder = 0x80000022u;
inline constexpr KEPId kApplication = 0x80000023u;
inline constexpr KEPId kDocManager = 0x80000024u;
inline constexpr KEPId kMacroManager = 0x80000025u;
inline constexpr KEPId kAuxiliary = 0x80000026u;
}  // namespace KEPCore::DocumentClassIds

// Document messages, fired with the code as the event.
namespace KEPCore::DocumentEvents {
inline constexpr std::uint32_t kTitleChanged = 0x80050000u;
inline constexpr std::uint32_t kPathChanged = 0x80050001u;
inline constexpr std::uint32_t kModified = 0x80050002u;
inline constexpr std::uint32_t kAboutToSave = 0x80050003u;
inline constexpr std::uint32_t kContentsChanged = 0x80050005u;
}  // namespace KEPCore::DocumentEvents
