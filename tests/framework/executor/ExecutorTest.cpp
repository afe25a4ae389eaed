// The executor: recording, the undo and redo position, the pending and busy flags and the hooks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/sys/Trace.h"
#include "base/trace/KepLibWatch.h"
#include "framework/executor/Executor.h"
#include "kep/actions/Action.h"
#include "kep/core/Diagnostics.h"
#include "kep/core/RecordingDiagnostics.h"
#include "kep/framework/FrameworkTestSupport.h"
#include "kep/framework/ObjectFactory.h"
#include "platform/ClassTable.h"
#include "platform/ComObject.h"

namespace {

using KEP::IAction;
using KEPCore::IUndoHistory;
using rw::ComPtr;
using Log = std::vector<std::string>;

// Logs do and undo by name; Do answers `result` and reports `modified` as its flag.
class ScriptAction : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IAction {
 public:
  HRESULT Do(VARIANT_BOOL* modified) override {
    // Do and Undo write to the shared log before running `during`, so a callback's effects appear
    // after the action's own entry.
    mLog->push_back("do " + mName);
    if (mDuring) mDuring();
    *modified = mModified;
    return mResult;
  }
  HRESULT Undo(VARIANT_BOOL* modified) override {
    mLog->push_back("undo " + mName);
    if (mDuring) mDuring();
    *modified = mModified;
    // Undo ignores mResult and always answers E_FAIL; the tests show undo still moving the
    // position.
    return E_FAIL;  // the executor does not look at it
  }
  HRESULT GetName(KEP::IOVAString** name) override {
    *name = KEP::String(mName.c_str()).GetInterface();
    return S_OK;
  }
  HRESULT GetFlags(std::uint32_t* flags) override {
    *flags = 0;
    return S_OK;
  }
  HRESULT GetDescription(KEP::IOVAString** text) override {
    *text = KEP::String().GetInterface();
    return S_OK;
  }
  static int Live() { return sLive; }

 protected:
  ScriptAction(std::string name, Log* log, HRESULT result, VARIANT_BOOL modified,
               std::function<void()> during)
      : mName(std::move(name)), mLog(log), mResult(result), mModified(modified), mDuring(std::move(during)) {
    // sLive counts instances across every executor in the process, so tests compare against a
    // snapshot taken first.
    ++sLive;
  }
  ~ScriptAction() { --sLive; }
  static auto InterfaceMap() { return rw::InterfaceMapOf<ScriptAction, IAction>(); }

 private:
  static inline int sLive = 0;
  std::string mName;
  Log* mLog;
  HRESULT mResult;
  VARIANT_BOOL mModified;
  std::function<void()> mDuring;
};

// An executor whose hooks log to the same list as the actions.
class HookedExecutor : public rw::ComObjectRootEx<rw::SingleThreadModel>, public KEPCore::Executor {
 public:
  Log log;

  ComPtr<IAction> Make(const std::string& name, HRESULT result = S_OK, VARIANT_BOOL modified = -1,
                       std::function<void()> during = {}) {
    // Each action gets a pointer to this executor's log, so action entries and hook entries land
    // in one ordered list; the default modified flag -1 is VARIANT_TRUE.
    return rw::ComObject<ScriptAction>::Create(name, &log, result, modified, std::move(during));
  }
  std::string UndoName() { return NameFrom(&Executor::GetUndoName); }
  std::string RedoName() { return NameFrom(&Executor::GetRedoName); }

 protected:
  HookedExecutor() = default;
  ~HookedExecutor() override = default;
  // Only IUndoHistory is exposed through QueryInterface.
  static auto InterfaceMap() { return rw::InterfaceMapOf<HookedExecutor, IUndoHistory>(); }

  void ModifiedHook() override { log.push_back("modified"); }
  void PendingFlushHook() override { log.push_back("flush"); }
  void ModifiedBitsHook(std::uint8_t bits) override { log.push_back("bits " + std::to_string(bits)); }

 private:
  std::string NameFrom(HRESULT (Executor::*get)(KEP::IOVAString**)) {
    KEP::IOVAString* text = nullptr;
    const HRESULT hr = (this->*get)(&text);
    if (hr != S_OK) return text == nullptr ? "<none>" : "<leak>";
    KEP::String name;
    // Attach takes the returned reference, so the string is released when `name` goes.
    name.Attach(text);
    return name.AsNarrow();
  }
};

ComPtr<rw::ComObject<HookedExecutor>> MakeExecutor() { return rw::ComObject<HookedExecutor>::Create(); }

TEST(ExecutorTest, ExecuteAfterUndoDropsTheUndoneTail) {
  auto ex = MakeExecutor();
  const int before = ScriptAction::Live();
  // A recorded action makes Execute answer S_FALSE.
  for (const char* name : {"A", "B", "C"}) EXPECT_EQ(ex->Execute(ex->Make(name).get()), S_FALSE);
  EXPECT_EQ(ex->Undo(), S_OK);
  EXPECT_EQ(ex->Undo(), S_OK);
  EXPECT_EQ(ex->RedoName(), "B");
  // With A, B, C and position 1, executing D drops B and C: count 2, position 2, and only A and D
  // stay alive.
  EXPECT_EQ(ex->Execute(ex->Make("D").get()), S_FALSE);
  EXPECT_EQ(ex->Count(), 2u);
  EXPECT_EQ(ex->Position(), 2u);
  EXPECT_EQ(ScriptAction::Live(), before + 2) << "B and C were released";
  EXPECT_EQ(ex->UndoName(), "D");
  EXPECT_EQ(ex->Undo(), S_OK);
  EXPECT_EQ(ex->UndoName(), "A");
  // Clear releases every recorded action and resets the position to 0.
  EXPECT_EQ(ex->Clear(), S_OK);
  EXPECT_EQ(ScriptAction::Live(), before);
  EXPECT_EQ(ex->Position(), 0u);
}

TEST(ExecutorTest, ActionsThatChangeNothingOrFailAreNotRecorded) {
  for (HRESULT result : {S_FALSE, E_FAIL, E_INVALIDARG}) {
    auto ex = MakeExecutor();
    ex->Execute(ex->Make("A").get());
    ex->log.clear();
    // Unrecorded actions still make Execute answer S_FALSE, but no bits or modified hook follows
    // their do.
    EXPECT_EQ(ex->Execute(ex->Make("X", result).get()), S_FALSE);
    EXPECT_EQ(ex->log, (Log{"do X"})) << "no hook for an action that was not recorded";
    EXPECT_EQ(ex->Count(), 1u);
    EXPECT_EQ(ex->Position(), 1u);
    EXPECT_EQ(ex->CannotUndo(), S_OK);
    EXPECT_EQ(ex->Undo(), S_OK);
    // Undo skips the unrecorded X and undoes A, which is still at position 1.
    EXPECT_EQ(ex->log, (Log{"do X", "undo A", "modified"}));
  }
}

TEST(ExecutorTest, EmptyHistoryRefusesUndoRedoAndNames) {
  auto ex = MakeExecutor();
  // A null action answers S_OK, unlike the S_FALSE of a recorded one.
  EXPECT_EQ(ex->Execute(nullptr), S_OK);
  EXPECT_EQ(ex->Undo(), E_FAIL);
  EXPECT_EQ(ex->Redo(), E_FAIL);
  EXPECT_EQ(ex->CannotUndo(), S_FALSE);
  EXPECT_EQ(ex->CannotRedo(), S_FALSE);
  EXPECT_EQ(ex->UndoName(), "<none>");
  EXPECT_EQ(ex->RedoName(), "<none>");
  ex->Execute(ex->Make("A").get());
  EXPECT_EQ(ex->Redo(), E_FAIL) << "redo at the end";
  ex->Undo();
  // After undoing the only action the position is 0, so a second undo fails while redo becomes
  // possible.
  EXPECT_EQ(ex->Undo(), E_FAIL) << "undo at position 0";
  EXPECT_EQ(ex->CannotRedo(), S_OK);
  EXPECT_TRUE(ex->log.size() > 0);
}

TEST(ExecutorTest, PendingFlushRunsOnceBeforeTheFirstExecuteAndAfterSetPending) {
  auto ex = MakeExecutor();
  // Pending starts set, so the first execute flushes.
  EXPECT_TRUE(ex->Pending());
  ex->Execute(ex->Make("A").get());
  ex->Execute(ex->Make("B").get());
  ex->SetPending(0);
  ex->Execute(ex->Make("C").get());
  ex->SetPending(-1);
  ex->Clear();
  EXPECT_TRUE(ex->Pending()) << "clear leaves the flags alone";
  // The flush runs before "do D" though D is not recorded; E then runs without one, so a flush
  // happens once per arming.
  ex->Execute(ex->Make("D", S_FALSE).get());
  ex->Execute(ex->Make("E").get());
  // For each recorded action "bits 1" comes before "modified".
  EXPECT_EQ(ex->log, (Log{"flush", "do A", "bits 1", "modified", "do B", "bits 1", "modified", "do C",
                          "bits 1", "modified", "flush", "do D", "do E", "bits 1", "modified"}));
}

TEST(ExecutorTest, HooksFollowTheModifiedFlag) {
  auto ex = MakeExecutor();
  ex->Execute(ex->Make("quiet", S_OK, 0).get());
  ex->Execute(ex->Make("loud", S_OK, -1).get());
  ex->log.clear();
  ex->Undo();
  ex->Undo();
  ex->Redo();
  ex->Redo();
  // Undo of quiet logs no "modified" and its redo logs only "bits 1"; loud logs "modified" both
  // ways, so the modified hook follows the action's flag.
  EXPECT_EQ(ex->log, (Log{"undo loud", "modified", "undo quiet", "do quiet", "bits 1", "do loud", "bits 1",
                          "modified"}))
      << "an undo never sets modified bits; a redo always does";
}

TEST(ExecutorTest, BusyExecutorRefusesUndoRedoAndNamesFromInsideAnAction) {
  auto ex = MakeExecutor();
  ex->Execute(ex->Make("A").get());
  std::vector<HRESULT> seen;
  // Runs inside B's Do and again inside its Undo, adding five results each time.
  auto probe = [&] {
    seen.push_back(ex->Undo());
    seen.push_back(ex->Redo());
    seen.push_back(ex->CannotUndo());
    // A non-null sentinel shows whether GetUndoName writes null when it refuses.
    KEP::IOVAString* name = reinterpret_cast<KEP::IOVAString*>(1);
    seen.push_back(ex->GetUndoName(&name));
    seen.push_back(name == nullptr ? S_OK : E_FAIL);
  };
  ex->Execute(ex->Make("B", S_OK, -1, probe).get());
  EXPECT_FALSE(ex->Busy());
  ex->Undo();
  // Per run: Undo and Redo fail, CannotUndo and GetUndoName answer S_FALSE, and the name came back
  // null.
  EXPECT_EQ(seen, (std::vector<HRESULT>{E_FAIL, E_FAIL, S_FALSE, S_FALSE, S_OK, E_FAIL, E_FAIL, S_FALSE,
                                        S_FALSE, S_OK}));
  // The undo of B still completes, leaving position 1 after the busy flag clears.
  EXPECT_EQ(ex->Position(), 1u);
}

using rw::test::KepLibWatch;

TEST(ExecutorTest, EveryExecuteIsTracedByName) {
  ASSERT_TRUE(gTraceKepLib.IsEnabled());
  // The service is looked up once per process and then kept, so an earlier run of this test in
  // the same process left it in place and every execute since has reached it.
  static rw::test::RecordingDiagnostics diagnostics;
  diagnostics.texts.clear();
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_DiagnosticsService, &diagnostics, CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  KepLibWatch watch;
  auto ex = MakeExecutor();
  // The unrecorded "Nothing" is traced too, and the undo adds no line, so only executes are
  // traced.
  ex->Execute(ex->Make("Set Control Group").get());
  ex->Execute(ex->Make("Nothing", S_FALSE).get());
  ex->Undo();
  // The watched trace lines carry a "3 " prefix the diagnostics texts lack.
  EXPECT_EQ(watch.texts, (std::vector<std::string>{"3 Executing Set Control Group", "3 Executing Nothing"}));
  EXPECT_EQ(diagnostics.texts,
            (std::vector<std::string>{"Executing Set Control Group", "Executing Nothing"}));
  CoRevokeClassObject(cookie);
}

TEST(KEPExecutorTest, AnswersTheUndoHistory) {
  ComPtr<IUndoHistory> history = rw::ComObject<KEPCore::KEPExecutor>::Create();
  ComPtr<IUnknown> unknown = history.As<IUnknown>();
  // Asking for IUnknown returns the same pointer, and IAction is not supported.
  EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(history.get()));
  EXPECT_EQ(history.As<IAction>(), nullptr);
  Log log;
  ComPtr<IAction> action =
      rw::ComObject<ScriptAction>::Create("A", &log, S_OK, VARIANT_BOOL{-1}, std::function<void()>{});
  // Execute answers S_FALSE for the recorded action, and undo and redo then replay it through Do
  // and Undo.
  EXPECT_EQ(history->Execute(action.get()), S_FALSE);
  EXPECT_EQ(history->Undo(), S_OK);
  EXPECT_EQ(history->Redo(), S_OK);
  EXPECT_EQ(log, (Log{"do A", "undo A", "do A"}));
}

}  // namespace

namespace {

using ExecutorClassTest = rwtest::FrameworkTest;

TEST_F(ExecutorClassTest, TheFrameworkCreatesExecutorsByClassId) {
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  ASSERT_NE(factory, nullptr);
  ComPtr<IKEPClassObject> classObject;
  ASSERT_EQ(factory->GetClassObject(0x8000001E, IKEPClassObject::kIid, rw::GetterAddRefs(classObject)), S_OK);
  KEP::IOVAString* name = nullptr;
  ASSERT_EQ(classObject->GetName(&name), S_OK);
  EXPECT_EQ(KEP::String(name).AsNarrow(), "class KEPCore::KEPExecutor");
  name->Release();
  // A non-null sentinel shows GetClassData writes null rather than leaving the pointer alone.
  const GUID* data = reinterpret_cast<const GUID*>(1);
  EXPECT_EQ(classObject->GetClassData(&data), S_OK);
  EXPECT_EQ(data, nullptr);

  ComPtr<IUndoHistory> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, 0x8000001E, IUndoHistory::kIid, rw::GetterAddRefs(first)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, 0x8000001E, IUndoHistory::kIid, rw::GetterAddRefs(second)),
            S_OK);
  // Each CreateInstance makes a separate executor with an empty history.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->CannotUndo(), S_FALSE);
  ComPtr<IUnknown> aggregated;
  // Creating one with an outer object is refused with E_FAIL.
  EXPECT_EQ(factory->CreateInstance(first.get(), 0x8000001E, IID_IUnknown, rw::GetterAddRefs(aggregated)),
            E_FAIL);
}

}  // namespace
