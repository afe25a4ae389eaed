// Undoable actions: the IAction interface that the executor drives, and KEP::Action, the base of
// every concrete action (a do step, an undo step and a name shown in undo and redo entries).
#pragma once

#include <cstdint>

#include "kep/core/ObjectDiags.h"
#include "kep/string/IOVAString.h"
#include "kep/string/KEPString.h"
#include "platform/Com.h"

namespace KEP {

// A change the user can undo. Every operation returns an HRESULT; the modified flag is a
// VARIANT_BOOL (-1 true, 0 false) that tells the executor whether to mark its document modified.
struct IAction : IUnknown {
  // {4469CDEF-85ED-4DB1-824D-80199A899984}
  static constexpr IID kIid{0x4469CDEF, 0x85ED, 0x4DB1, {0x82, 0x4D, 0x80, 0x19, 0x9A, 0x89, 0x99, 0x84}};

  // Makes the change. S_OK when it was made, S_FALSE when the action changed nothing (the
  // executor then does not record it), a failure code when it failed. `modified` may be null.
  virtual HRESULT Do(VARIANT_BOOL* modified) = 0;
  // Takes the change back. Callers do not look at the result. `modified` may be null.
  virtual HRESULT Undo(VARIANT_BOOL* modified) = 0;
  // The name shown in the undo and redo entries, with one new reference. E_POINTER for null.
  virtual HRESULT GetName(IOVAString** name) = 0;
  // A reserved flags word; no caller uses it and every action answers 0. E_POINTER for null.
  virtual HRESULT GetFlags(std::uint32_t* flags) = 0;
  // A longer text, empty unless the concrete action sets one, with one new reference.
  virtual HRESULT GetDescription(IOVAString** description) = 0;

 protected:
  ~IAction() = default;
};

// Asks an object to drop the references it holds to other objects before its owner lets it go,
// so that reference cycles are broken.
struct IObjectLifeTime : IUnknown {
  // {A3C97CC4-DB69-48A8-84AF-5091FEF06A6C}
  static constexpr IID kIid{0xA3C97CC4, 0xDB69, 0x48A8, {0x84, 0xAF, 0x50, 0x91, 0xFE, 0xF0, 0x6A, 0x6C}};
  virtual HRESULT Terminate() = 0;

 protected:
  ~IObjectLifeTime() = default;
};

// The base of concrete actions. Its reference count starts at 0: whoever makes an action takes
// the first reference (usually by handing it to the executor), and the last Release deletes it.
// Single-threaded: the count is a plain counter. An action takes part in the framework's debug
// events (created and destroyed); its diagnostic name is its name, since IAction::GetName and
// IObjInfo::GetName share one implementation.
class Action : public IAction, public KEPObjectDiags {
 public:
  explicit Action(const String& name);
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Runs the do step; S_OK when it answered true, S_FALSE when false. Sets the flag to -1.
  HRESULT Do(VARIANT_BOOL* modified) override;
  // Runs the undo step; sets the flag to -1 and answers S_FALSE in every case.
  HRESULT Undo(VARIANT_BOOL* modified) override;
  HRESULT GetName(IOVAString** name) override;
  HRESULT GetFlags(std::uint32_t* flags) override;
  HRESULT GetDescription(IOVAString** description) override;

  const String& Name() const { return mName; }

 protected:
  virtual ~Action();

  // Makes the change; true when it was made.
  virtual bool DoStep() = 0;
  // Takes the change back.
  virtual void UndoStep() = 0;

  void SetDescription(const String& description) { mDescription = description; }

 private:
  std::int32_t mRefCount = 0;
  String mName;
  String mDescription;
};

}  // namespace KEP
