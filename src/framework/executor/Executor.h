// The executor: runs undoable actions and keeps them in a linear undo history with a current
// position, so that the last done action can be undone and the last undone one redone.
#pragma once

#include <cstdint>

#include "base/util/COMArray.h"
#include "kep/actions/Action.h"
#include "platform/Com.h"
#include "platform/ComObject.h"

namespace KEPCore {

// Runs an action and records it.
struct IExecutor : IUnknown {
  // Runs the action (S_FALSE) or does nothing for null (S_OK); see Executor::Execute.
  virtual HRESULT Execute(KEP::IAction* action) = 0;

 protected:
  ~IExecutor() = default;
};

// The undo history of an executor.
struct IUndoHistory : IExecutor {
  // {5163B402-6D1B-4464-8B14-85578EA474E3}
  static constexpr IID kIid{0x5163B402, 0x6D1B, 0x4464, {0x8B, 0x14, 0x85, 0x57, 0x8E, 0xA4, 0x74, 0xE3}};

  virtual HRESULT Undo() = 0;
  virtual HRESULT Redo() = 0;
  // S_OK when an undo (redo) is possible now, S_FALSE when not.
  virtual HRESULT CannotUndo() = 0;
  virtual HRESULT CannotRedo() = 0;
  virtual HRESULT Clear() = 0;
  // The name of the action an undo (redo) would take back (do again): S_OK with one reference,
  // or S_FALSE with null when there is none or the executor is busy. E_POINTER for a null out.
  virtual HRESULT GetUndoName(KEP::IOVAString** name) = 0;
  virtual HRESULT GetRedoName(KEP::IOVAString** name) = 0;
  // A non-zero flag makes the next Execute call the pending-flush hook first.
  virtual HRESULT SetPending(VARIANT_BOOL pending) = 0;

 protected:
  ~IUndoHistory() = default;
};

// The history and its operations. IUnknown comes from the derived component or document, which
// also supplies the three hooks.
//
// Entries below the position are done, the rest are undone and can be redone. An executed
// action truncates the undone tail before it is appended. The busy flag is set while an action
// runs inside the executor; undo, redo and the two names are refused meanwhile, so that an
// action cannot undo or redo its neighbours. Single-threaded.
class Executor : public IUndoHistory {
 public:
  Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Runs the action and, when it made a change (S_OK or another success other than S_FALSE),
  // records it: the undone tail is released, the action appended, the modified-bits hook called
  // with 1 and, when the action reported its modified flag, the modified hook. An action that
  // answered S_FALSE or failed is not recorded and no hook is called. The pending-flush hook runs
  // first when the pending flag is set. Writes the trace line "Executing <name>".
  HRESULT Execute(KEP::IAction* action) override;
  // E_FAIL when busy or nothing is done; else undoes the last done action and, when it reported
  // its modified flag, calls the modified hook.
  HRESULT Undo() override;
  // E_FAIL when busy or nothing is undone; else does the first undone action again, then calls
  // the modified-bits hook with 1 and, when it reported its modified flag, the modified hook.
  HRESULT Redo() override;
  HRESULT CannotUndo() override;
  HRESULT CannotRedo() override;
  // Releases every action; count and position become 0. The flags stay as they are.
  HRESULT Clear() override;
  HRESULT GetUndoName(KEP::IOVAString** name) override;
  HRESULT GetRedoName(KEP::IOVAString** name) override;
  HRESULT SetPending(VARIANT_BOOL pending) override;

  bool CanUndo() const { return !mBusy && mPosition > 0; }
  bool CanRedo() const { return !mBusy && mPosition < mHistory.Count(); }
  std::uint32_t Count() const { return mHistory.Count(); }
  std::uint32_t Position() const { return mPosition; }
  bool Pending() const { return mPending; }
  bool Busy() const { return mBusy; }

 protected:
  virtual ~Executor();

  // Called after an execute, undo or redo whose action reported its modified flag.
  virtual void ModifiedHook() = 0;
  // Called by the first execute after construction or SetPending, before anything else.
  virtual void PendingFlushHook() = 0;
  // Called with 1 after an execute that recorded its action and after every redo.
  virtual void ModifiedBitsHook(std::uint8_t bits) = 0;

 private:
  // Sets the busy flag for one do or undo call.
  class BusyScope;

  utl::InterfaceArray<KEP::IAction> mHistory;
  std::uint32_t mPosition = 0;
  bool mPending = true;
  bool mBusy = false;
};

// The stand-alone executor component (class id 0x8000001E). It answers IUnknown and
// IUndoHistory; its hooks do nothing.
class KEPExecutor : public rw::ComObjectRootEx<rw::SingleThreadModel>, public Executor {
 public:
  static constexpr std::uint32_t kClassId = 0x8000001E;

 protected:
  KEPExecutor() = default;
  ~KEPExecutor() override = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<KEPExecutor, IUndoHistory>(); }

  void ModifiedHook() override {}
  void PendingFlushHook() override {}
  void ModifiedBitsHook(std::uint8_t /*bits*/) override {}
};

}  // namespace KEPCore
