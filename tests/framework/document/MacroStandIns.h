// Stand-ins of the macro services that applications supply: a macro player, a macro recorder and
// macros with names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/document/DocumentInterfaces.h"
#include "kep/framework/ClassObject.h"
#include "platform/ComObject.h"

namespace doctest {

using rw::ComObject;

// Macro services: a player that may be busy and records what it is asked, a recorder that may be
// recording, and macros with names.
class MacroPlayer : public KEPClassObjectBase<IKEPClassObject>, public IMacroPlayer {
 public:
  // IsBusy reports mBusy as a VARIANT_BOOL: -1 for true, 0 for false.
  HRESULT IsBusy(VARIANT_BOOL* busy) override {
    *busy = mBusy ? -1 : 0;
    return S_OK;
  }
  // Play keeps the macro pointer without a reference and fails the running test if a termination
  // condition is passed.
  HRESULT Play(IMacroPlay* macro, IMacroBlockTerminationCondition* condition) override {
    played.push_back(macro);
    EXPECT_EQ(nullptr, condition);
    return S_OK;
  }
  // Queue keeps the macro and checks the condition, which must not be null because it is called
  // unchecked: asked with 1 it must answer 1, asked with 2 it must answer 0.
  HRESULT Queue(IMacroPlay* macro, IMacroBlockTerminationCondition* condition) override {
    queued.push_back(macro);
    VARIANT_BOOL stop = 0;
    condition->ShouldTerminate(1, &stop);
    EXPECT_EQ(1, stop);
    condition->ShouldTerminate(2, &stop);
    EXPECT_EQ(0, stop);
    return S_OK;
  }
  bool mBusy = false;
  // Both vectors hold raw pointers, so the macros must outlive any check that compares them.
  std::vector<IMacroPlay*> played, queued;

 protected:
  MacroPlayer()
      : KEPClassObjectBase<IKEPClassObject>(KEPCore::DocumentClassIds::kMacroPlayer, KEP::String("Player")) {}
  ~MacroPlayer() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<MacroPlayer, IKEPClassObject, IMacroPlayer>(); }
};

class MacroRecorder : public KEPClassObjectBase<IKEPClassObject>, public IMacroRecorder {
 public:
  // GetState reports 1 while recording is set and 0 otherwise.
  HRESULT GetState(std::int32_t* state) override {
    *state = recording ? 1 : 0;
    return S_OK;
  }
  bool recording = false;

 protected:
  MacroRecorder()
      : KEPClassObjectBase<IKEPClassObject>(KEPCore::DocumentClassIds::kMacroRecorder,
                                            KEP::String("Recorder")) {}
  ~MacroRecorder() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<MacroRecorder, IKEPClassObject, IMacroRecorder>(); }
};

// One Macro object answers both IMacro and IMacroPlay, so a test can compare the IMacroPlay a
// player received with the macro it added.
class Macro : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IMacro, public IMacroPlay {
 public:
  explicit Macro(std::string name) : mName(std::move(name)) {}
  HRESULT GetName(KEP::IOVAString** name) override {
    *name = KEP::String(mName).GetInterface();
    return S_OK;
  }
  // The command text is the name itself; GetBitmap hands out null and the accelerator is 0.
  HRESULT GetCommandText(KEP::IOVAString** text) override { return GetName(text); }
  HRESULT GetBitmap(void** bitmap) override {
    *bitmap = nullptr;
    return S_OK;
  }
  HRESULT GetAccelerator(std::uint32_t* packed) override {
    *packed = 0;
    return S_OK;
  }

 protected:
  ~Macro() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Macro, IMacro, IMacroPlay>(); }

 private:
  std::string mName;
};

class MacroManagers : public KEPClassObjectBase<IKEPClassObject>, public IMacroManagerClass {
 public:
  // CreateManager counts its calls and keeps the handler it was given, without a reference, so a
  // test can check that one manager was made and for which object; the macro named "manager" is
  // handed out through take with its reference.
  HRESULT CreateManager(IUnknown* documentHandler, IUnknown** out) override {
    ++made;
    handler = documentHandler;
    *out = static_cast<IMacro*>(ComObject<Macro>::Create("manager").take());
    return S_OK;
  }
  int made = 0;
  IUnknown* handler = nullptr;

 protected:
  MacroManagers()
      : KEPClassObjectBase<IKEPClassObject>(KEPCore::DocumentClassIds::kMacroManager,
                                            KEP::String("Managers")) {}
  ~MacroManagers() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<MacroManagers, IKEPClassObject, IMacroManagerClass>();
  }
};

}  // namespace doctest
