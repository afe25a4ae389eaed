// Undoable actions: the base's answers and flags, and the composite's order and roll-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kep/actions/Action.h"
#include "kep/actions/CompositeAction.h"
#include "platform/ComPtr.h"

namespace {

using KEP::Action;
using KEP::CompositeAction;
using KEP::IAction;
using rw::ComPtr;

// Logs "do <name>" and "undo <name>"; its Do answers `result` (S_OK, S_FALSE or a failure).
class LoggedAction : public Action {
 public:
  // The name is handed to Action, which Name() and GetName read back later.
  LoggedAction(const char* name, std::vector<std::string>* log, HRESULT result = S_OK)
      : Action(KEP::String(name)), mLog(log), mResult(result) {}

  // A failing result returns before Action::Do runs, so DoStep is never called and the log shows
  // "fail" rather than "do".
  HRESULT Do(VARIANT_BOOL* modified) override {
    if (FAILED(mResult)) {
      mLog->push_back("fail " + Name().AsNarrow());
      return mResult;
    }
    // The base Do calls DoStep and, as the first test shows, answers S_OK or S_FALSE to match it
    // and sets *modified to -1 either way.
    return Action::Do(modified);
  }

  // MakeLogged increments it and the destructor decrements it, so comparing it before and after a
  // scope proves that the last Release destroyed every action.
  static int sLive;

 protected:
  // Because the destructor is protected, the object cannot be deleted from outside or made on the
  // stack, so it can only go through its own reference counting.
  ~LoggedAction() override { --sLive; }
  bool DoStep() override {
    mLog->push_back("do " + Name().AsNarrow());
    // Only S_OK reports a change; S_FALSE makes DoStep answer false, and the composite then leaves
    // that part out of roll-back and Undo.
    return mResult == S_OK;
  }
  void UndoStep() override { mLog->push_back("undo " + Name().AsNarrow()); }

 private:
  std::vector<std::string>* mLog;
  HRESULT mResult;
};
int LoggedAction::sLive = 0;

// The ComPtr takes over the new object's first reference, so dropping the ComPtr is the last
// Release, as LastReleaseDestroysTheAction checks.
ComPtr<IAction> MakeLogged(const char* name, std::vector<std::string>* log, HRESULT result = S_OK) {
  ++LoggedAction::sLive;
  return ComPtr<IAction>(new LoggedAction(name, log, result));
}

// GetName hands back a string the caller must Release, so the String is built from it before the
// Release.
std::string NameOf(IAction* action) {
  KEP::IOVAString* text = nullptr;
  EXPECT_EQ(action->GetName(&text), S_OK);
  KEP::String name(text);
  text->Release();
  return name.AsNarrow();
}

// When called directly, Undo runs UndoStep even after a DoStep that answered false, unlike a part
// inside a composite.
TEST(ActionTest, DoAnswersTheDoStepAndAlwaysReportsModified) {
  std::vector<std::string> log;
  for (HRESULT result : {S_OK, S_FALSE}) {
    ComPtr<IAction> action = MakeLogged("a", &log, result);
    VARIANT_BOOL modified = 0;
    EXPECT_EQ(action->Do(&modified), result);
    EXPECT_EQ(modified, -1);
    modified = 0;
    EXPECT_EQ(action->Undo(&modified), S_FALSE) << "undo answers S_FALSE also when it worked";
    EXPECT_EQ(modified, -1);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"do a", "undo a", "do a", "undo a"}));
}

TEST(ActionTest, NameDescriptionFlagsAndInterfaces) {
  std::vector<std::string> log;
  ComPtr<IAction> action = MakeLogged("Set Control Group", &log);
  EXPECT_EQ(NameOf(action.get()), "Set Control Group");

  KEP::IOVAString* text = nullptr;
  ASSERT_EQ(action->GetDescription(&text), S_OK);
  EXPECT_EQ(KEP::String(text).Len(), 0);
  text->Release();

  // flags starts at 7 so the test can see GetFlags overwrite it with 0.
  std::uint32_t flags = 7;
  EXPECT_EQ(action->GetFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(action->GetName(nullptr), E_POINTER);

  // Asking for IUnknown gives the action's own pointer, while IObjectLifeTime is not supported.
  ComPtr<IUnknown> unknown = action.As<IUnknown>();
  EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(action.get()));
  ComPtr<KEP::IObjectLifeTime> none = action.As<KEP::IObjectLifeTime>();
  EXPECT_EQ(none, nullptr);
}

// The sink lambda captures nothing, so it records into this global.
std::vector<std::string> gDebugEvents;

TEST(ActionTest, CreationAndDestructionArePostedAsDebugEvents) {
  gDebugEvents.clear();  // what an earlier run of this test in the same process recorded
  // Each event gives the object as an IObjInfo, and the name taken from it is released after it is
  // recorded.
  KEP::SetDebugEventSink([](std::uint32_t code, IObjInfo* object) {
    KEP::IOVAString* name = nullptr;
    object->GetName(&name);
    gDebugEvents.push_back((code == KEP_DEBUG_OBJECT_CREATED ? "created " : "destroyed ") +
                           KEP::String(name).AsNarrow());
    name->Release();
  });
  std::vector<std::string> log;
  {
    ComPtr<IAction> action = MakeLogged("Rename", &log);
    // The created event is posted during construction, before MakeLogged returns.
    EXPECT_EQ(gDebugEvents, (std::vector<std::string>{"created Rename"}));
    ComPtr<IObjInfo> info;
    // The sink gets an IObjInfo, yet the action does not answer that interface through
    // QueryInterface.
    EXPECT_EQ(action->QueryInterface(IObjInfo::kIid, rw::GetterAddRefs(info)), E_NOINTERFACE);
  }
  // The sink is removed only after the scope has ended, so the destroyed event from the last
  // Release has already been recorded.
  KEP::SetDebugEventSink(nullptr);
  ASSERT_EQ(gDebugEvents.size(), 2u);
  // rfind from position 0 matches only when "destroyed" is at the very start.
  EXPECT_EQ(gDebugEvents[1].rfind("destroyed", 0), 0u);
}

TEST(ActionTest, LastReleaseDestroysTheAction) {
  std::vector<std::string> log;
  const int before = LoggedAction::sLive;
  {
    ComPtr<IAction> action = MakeLogged("a", &log);
    EXPECT_EQ(LoggedAction::sLive, before + 1);
  }
  EXPECT_EQ(LoggedAction::sLive, before);
}

struct CompositeCase {
  const char* title;
  // One result per part, given in the order the parts are named A to D.
  std::vector<HRESULT> parts;
  HRESULT doResult;
  std::vector<std::string> doLog;    // after Do
  std::vector<std::string> undoLog;  // what a following Undo adds (only when Do did not fail)
};

// Lets gtest show a failing case by its title.
void PrintTo(const CompositeCase& c, std::ostream* os) { *os << c.title; }

class CompositeTest : public ::testing::TestWithParam<CompositeCase> {};

TEST_P(CompositeTest, DoesInOrderUndoesInReverseAndRollsBackOnFailure) {
  const CompositeCase& c = GetParam();
  std::vector<std::string> log;
  const int before = LoggedAction::sLive;
  {
    // The raw pointer is kept to reach Parts(), which IAction does not offer, while holder owns
    // the reference.
    auto* composite = new CompositeAction(KEP::String("group"));
    ComPtr<IAction> holder(composite);
    const char* names[] = {"A", "B", "C", "D"};
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      ComPtr<IAction> part = MakeLogged(names[i], &log, c.parts[i]);
      // part goes out of scope on each pass, so the composite must keep its own reference to every
      // part it adds.
      composite->Parts().Add(part.get());
    }
    VARIANT_BOOL modified = 0;
    EXPECT_EQ(holder->Do(&modified), c.doResult);
    EXPECT_EQ(log, c.doLog);
    // Undo is tried only after a successful Do, since a failed Do has already rolled back the
    // parts that were done.
    if (SUCCEEDED(c.doResult)) {
      EXPECT_EQ(modified, -1);
      log.clear();
      EXPECT_EQ(holder->Undo(&modified), S_FALSE);
      EXPECT_EQ(log, c.undoLog);
    }
  }
  EXPECT_EQ(LoggedAction::sLive, before) << "the composite releases its parts";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeTest,
    ::testing::Values(
        CompositeCase{"empty", {}, S_OK, {}, {}},
        CompositeCase{
            "three", {S_OK, S_OK, S_OK}, S_OK, {"do A", "do B", "do C"}, {"undo C", "undo B", "undo A"}},
        // A part that changed nothing is not a failure and is not undone.
        CompositeCase{
            "no-change part", {S_OK, S_FALSE, S_OK}, S_OK, {"do A", "do B", "do C"}, {"undo C", "undo A"}},
        // A failing part stops the composite; the parts done before it are undone, last first.
        CompositeCase{"failing part",
                      {S_OK, S_FALSE, S_OK, E_INVALIDARG},
                      E_INVALIDARG,
                      {"do A", "do B", "do C", "fail D", "undo C", "undo A"},
                      {}},
        CompositeCase{"first part fails", {E_FAIL, S_OK}, E_FAIL, {"fail A"}, {}}),
    [](const auto& info) {
      // gtest parameter names may hold only letters, digits and underscores, so spaces and hyphens
      // become underscores.
      std::string name = info.param.title;
      for (char& ch : name) {
        if (ch == ' ' || ch == '-') ch = '_';
      }
      return name;
    });

TEST(CompositeActionTest, RedoAfterUndoDoesThePartsAgain) {
  std::vector<std::string> log;
  ComPtr<IAction> composite(new CompositeAction(KEP::String("group")));
  ComPtr<IAction> a = MakeLogged("A", &log);
  ComPtr<IAction> b = MakeLogged("B", &log);
  static_cast<CompositeAction*>(composite.get())->Parts().Add(a.get());
  static_cast<CompositeAction*>(composite.get())->Parts().Add(b.get());
  // Do and Undo also accept a null modified pointer.
  EXPECT_EQ(composite->Do(nullptr), S_OK);
  composite->Undo(nullptr);
  EXPECT_EQ(composite->Do(nullptr), S_OK);
  // The second Do starts from A again, so Undo leaves the composite ready for a full Do and does
  // not resume partway.
  EXPECT_EQ(log, (std::vector<std::string>{"do A", "do B", "undo B", "undo A", "do A", "do B"}));
}

}  // namespace
