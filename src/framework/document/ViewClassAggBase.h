// KEPCore::ViewClassAggBase: the framework half of a view class, aggregated into it. It builds the
// view class's default Edit and File commands from its flag word and carries them out: Undo and
// Redo on the undo history of the nearest document that has one, the other commands as framework
// messages to its owner's message handler. KEPCore::ViewClassAggBaseClass (0x8000000F) makes it.
#pragma once

#include "framework/command/Command.h"
#include "framework/document/DocumentInterfaces.h"
#include "framework/document/EventHandler.h"
#include "kep/events/Subject.h"
#include "platform/ComObject.h"

namespace KEPCore {

class ViewClassAggBase : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                         public IViewClassAggBase,
                         public KEP::EventHandler,
                         public KEP::Subject {
 public:
  // Flag bit that leaves Undo and Redo out.
  static constexpr std::uint32_t kNoUndo = 0x100000;

  // A new aggregate in `outer`, initialised with `owner`; `out` gets the aggregate's own unknown.
  // E_POINTER for a null out or outer, E_OUTOFMEMORY.
  static HRESULT CreateAggregate(IUnknown* outer, IUnknown* owner, IUnknown** out);
  // Holds the owner (the host) and sends the command messages to its message handler, after the
  // handlers registered with the message processor have let them pass.
  void Initialise(IUnknown* owner);

  // Builds the default commands that the outer view class's flag word asks for (none when the
  // outer object does not describe itself through IViewClassInfo).
  HRESULT BuildDefaultCommands(IUnknown* documentClass) override;
  HRESULT SetTarget(void* target) override;
  // Releases the owner; command messages then reach no handler of last resort.
  HRESULT Detach() override;

  // Offers the command to the target first; then runs the aggregate's own entry. 1 when the
  // aggregate had an entry, 0 otherwise (also without a target).
  std::int32_t ExecuteCommand(std::uint32_t id) override;
  std::int32_t UpdateCommand(std::uint32_t id, void* state) override;

  KEP::HandlerTableEntry* FindEntry(const KEP::EventTrigger& trigger,
                                    KEP::EventHandlerBase** object) override {
    return FindIn(sTable, trigger, object);
  }
  void ForEachEntry(KEP::TableEntryAction& action) override { KEP::HandlerTable::ForEach(sTable, action); }

  const KEP::CommandList& Commands() const { return mCommands; }

 protected:
  ViewClassAggBase();
  ~ViewClassAggBase() override;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<ViewClassAggBase, IKEPCommandHandler, IViewClassAggBase, ISubject>();
  }

 private:
  IUndoHistory* FindUndoHistory(rw::ComPtr<IUndoHistory>& holder);
  void OnUndo(std::uint32_t id);
  void OnRedo(std::uint32_t id);
  void OnUpdateUndo(std::uint32_t id, void* state);
  void OnUpdateRedo(std::uint32_t id, void* state);
  template <std::uint32_t Message>
  void SendCommandMessage(std::uint32_t id);

  static KEP::HandlerTableEntry sTable[];

  KEP::CommandList mCommands;
  rw::ComPtr<IUnknown> mOwner;
  IUnknown* mTarget = nullptr;
};

// The class object of view-class aggregates (0x8000000F), made by the application object.
class ViewClassAggBaseClass : public KEPClassObjectBase<IGenericClassObject> {
 public:
  static constexpr KEPId kClassId = DocumentClassIds::kViewClassBase;

  // A new aggregate in `outer`, owned by the host; the aggregate's own unknown whatever `riid`
  // asks for. E_POINTER for a null out or outer.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;

 protected:
  explicit ViewClassAggBaseClass(IUnknown* host);
  ~ViewClassAggBaseClass() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<ViewClassAggBaseClass, IGenericClassObject, IKEPClassObject>();
  }

 private:
  rw::ComPtr<IUnknown> mHost;
};

}  // namespace KEPCore
