// KEPCore::CRootDocBase: the document base of a top-level document. Beside what every document
// base does it remembers where its views' windows were (KEPCore::WindowPositions), keeps the
// document's macros, and writes and reads the whole document as one compound file: the streams
// "WindS", "DocSettings" and "Macros" and the storage "ChildDocs".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "framework/command/Command.h"
#include "framework/container/ContainerClient.h"
#include "framework/container/ContainerInterfaces.h"
#include "framework/document/DocBase.h"
#include "framework/stream/BinStreamInterfaces.h"

namespace KEPCore {

// The window records of a root document's views, ordered by key.
class WindowPositions : public IWindowPositions {
 public:
  // Messages that change a record (creating it with defaults when the key is missing).
  static constexpr std::uint32_t kSetRectangle = 0x80010005u;
  static constexpr std::uint32_t kClosed = 0x80010001u;
  static constexpr std::uint32_t kMinimised = 0x80010002u;
  static constexpr std::uint32_t kNormal = 0x80010003u;
  static constexpr std::uint32_t kMaximised = 0x80010004u;
  static constexpr std::uint32_t kOpenBit = 0x80000000u;
  static constexpr std::uint32_t kRunMacro = 0x8001000Fu;

  HRESULT GetWindowPosition(WindowKey key, WindowRecord* out) override;
  HRESULT SetWindowPosition(WindowKey key, const WindowRecord& record) override;

  // One window-position message; `rectangle` (four values) only for kSetRectangle. False for a
  // message that is not one of the five.
  bool ApplyMessage(std::uint32_t message, WindowKey key, const std::int32_t* rectangle = nullptr);
  const std::map<WindowKey, WindowRecord>& Records() const { return mRecords; }

  // The "WindS" content between the stream's header and its tables.
  HRESULT Save(IBinOutStream* out) const;
  // Reads what Save writes: the map is emptied, then each entry stored (a later entry with the
  // same key replaces an earlier one). Stops at the first failed read; entries read before it
  // stay. E_FAIL when the stream failed.
  HRESULT Load(IBinInStream* in);

 protected:
  WindowPositions() = default;
  ~WindowPositions() = default;

 private:
  std::map<WindowKey, WindowRecord> mRecords;
};

class CRootDocBase;

// Handles the commands of a root document's macros and rebuilds them whenever the macro container
// changes.
class MacrosUIManagerEventSink : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                                 public KEP::EventHandler,
                                 public IIndexObserver {
 public:
  // Runs the macro whose index is the command id's low half; 0.
  std::int32_t ExecuteCommand(std::uint32_t id) override;
  // Macro commands are always enabled; 0.
  std::int32_t UpdateCommand(std::uint32_t id, void* state) override;
  HRESULT OnInserted(IIndex*, int, IUnknown*) override { return Rebuild(); }
  HRESULT OnRemoved(IIndex*, int, IUnknown*) override { return Rebuild(); }
  HRESULT OnReset(IIndex*) override { return Rebuild(); }
  HRESULT OnChanged(IIndex*, int, int) override { return Rebuild(); }
  // The document is gone: the sink does nothing more.
  void Forget() { mDocument = nullptr; }

 protected:
  explicit MacrosUIManagerEventSink(CRootDocBase* document) : mDocument(document) {}
  ~MacrosUIManagerEventSink() override;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<MacrosUIManagerEventSink, IKEPCommandHandler, IIndexObserver>();
  }

 private:
  HRESULT Rebuild();
  CRootDocBase* mDocument;  // not held: the document releases the sink first
};

class CRootDocBase : public CDocBase, public IRootDocument, public WindowPositions {
 public:
  // The document base's initialisation, then the companion (class 0x80000001, when registered)
  // is made aggregated in the client document.
  void Initialise(IDocManager* manager, IDocumentClass* documentClass, IDocumentSite* site);
  HRESULT GetMacros(IContainer** out) override;
  HRESULT GetMacroManager(IUnknown** out) override;
  // Queues the macro with a play-once condition when the player is busy (1), else plays it at
  // once (0). 0 for a null macro or one without a play interface, and without a macro player.
  HRESULT PlayMacro(IUnknown* macro) override;

  // The base's Close, then the macros are shut down and the macro manager released.
  HRESULT Close() override;
  // Writes "WindS", "DocSettings" (the client document's IPersistObject form; skipped when it has
  // none), "Macros" and an empty "ChildDocs", then lets each child document that answers
  // IChildDocumentStorage save into the root storage. Fails with the creation's error when a
  // stream cannot be made, and E_FAIL when a stream or the client document's Save failed; the
  // streams already written stay in the storage (the caller does not commit it then).
  HRESULT SaveToStorage(IStorage* storage) override;
  // Reads the three streams where they exist and are sound, leaving each part as it was
  // otherwise, then loads the child documents when "ChildDocs" exists. S_OK always.
  HRESULT LoadFromStorage(IStorage* storage) override;
  // Opens a view for each record of an open window, in key order; the default view when none
  // of them produced a view.
  HRESULT RestoreViews() override;

  // The root document's own entries (window positions, run-macro) come before the base's.
  KEP::HandlerTableEntry* FindEntry(const KEP::EventTrigger& trigger,
                                    KEP::EventHandlerBase** object) override;
  void ForEachEntry(KEP::TableEntryAction& action) override;

  // Runs the macro of that name (first in container order, ignoring letter case) through the
  // macro player, unless the macro recorder is recording. False when nothing was played.
  bool RunMacroByName(const KEP::String& name);
  // Sends the run-macro message for the macro at that index of the container, with this document
  // as the handler of last resort.
  void RunMacroCommand(std::uint32_t index);
  // Makes one command per macro (id: the document's macro command base << 16 | index).
  void RebuildMacroCommands();
  const std::vector<std::unique_ptr<KEP::Command>>& MacroCommands() const { return mMacroCommands; }
  std::uint16_t MacroCommandBase() const { return mMacroCommandBase; }

 protected:
  CRootDocBase();
  ~CRootDocBase() override;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<CRootDocBase, IWindowPositions, IUndoHistory, IRootDocument, ISubject,
                              IDocument, IDocumentSite, IMessageHandler, IObserver, IKEPCommandHandler>();
  }

 private:
  std::int32_t OnWindowMessage(IMessage* message);
  std::int32_t OnRunMacroMessage(IMessage* message);
  void ShutdownMacros();

  static KEP::HandlerTableEntry sRootTable[];
  HRESULT SaveMacros(IBinOutStream* out);
  void LoadMacros(IBinInStream* in);

  rw::ComPtr<IUnknown> mCompanion;
  // The macro container, made by the index and watched by it; null without the framework.
  IIndex* MacroIndex() const { return mMacros.GetIndex(); }

  KEP::Index<IMacro> mMacros;
  std::vector<std::unique_ptr<KEP::Command>> mMacroCommands;
  rw::ComPtr<rw::ComObject<MacrosUIManagerEventSink>> mSink;
  std::uint16_t mMacroCommandBase = 0;
  rw::ComPtr<IUnknown> mMacroManager;
  bool mMacrosClosed = false;
};

}  // namespace KEPCore
