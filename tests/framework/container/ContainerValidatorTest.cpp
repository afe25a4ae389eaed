// The master container's checks: every validator asked in list order with the change's
// arguments, the first refusal answered, nothing asked after it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/container/ContainerTestSupport.h"

namespace {

using KEPCore::COMMasterIndex;
using KEPCore::IContainer;
using KEPCore::IContainerValidator;
using rw::ComPtr;
using rw::test::Log;
using rw::test::MakeValued;

// A master whose validator list a test can fill.
class ValidatedMaster : public COMMasterIndex {
 public:
  // Fills the base's validator list, which the Check methods walk in the order validators were
  // added.
  void AddValidator(IContainerValidator* validator) { Validators().Add(validator); }

 protected:
  ValidatedMaster() = default;
  ~ValidatedMaster() = default;
  // The interfaces this test subclass answers when made through rw::ComObject.
  static auto InterfaceMap() {
    using namespace KEPCore;
    return rw::InterfaceMapOf<ValidatedMaster, IObjectDataBase, IIndex, IOrderedIndex, IContainer,
                              IPersistObject>();
  }
};

// Logs each question as "<name>:<check> <arguments>" (objects by their values, the container as
// "self" when it is the master asked about) and gives one fixed answer.
class LogValidator : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IContainerValidator {
 public:
  // Each Can method logs its question with positions and object values, then returns the fixed
  // answer.
  HRESULT CanInsert(IContainer* c, std::uint32_t position, IUnknown* object) override {
    return Put(c, "insert " + std::to_string(position) + " " + Value(object));
  }
  HRESULT CanRemove(IContainer* c, std::uint32_t position, IUnknown* object) override {
    return Put(c, "remove " + std::to_string(position) + " " + Value(object));
  }
  HRESULT CanReplace(IContainer* c, std::uint32_t position, IUnknown* oldObject,
                     IUnknown* newObject) override {
    return Put(c, "replace " + std::to_string(position) + " " + Value(oldObject) + " " + Value(newObject));
  }
  HRESULT CanSwap(IContainer* c, std::uint32_t a, IUnknown* objectA, std::uint32_t b,
                  IUnknown* objectB) override {
    return Put(c, "swap " + std::to_string(a) + " " + Value(objectA) + " " + std::to_string(b) + " " +
                      Value(objectB));
  }

 protected:
  LogValidator(Log* log, IContainer* self, std::string name, HRESULT answer)
      : mLog(log), mSelf(self), mName(std::move(name)), mAnswer(answer) {}
  ~LogValidator() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<LogValidator, IContainerValidator>(); }

 private:
  // Objects are logged by their value, so 7 and 8 stand for the two test objects.
  static std::string Value(IUnknown* object) { return std::to_string(rw::test::ValueOf(object)); }
  HRESULT Put(IContainer* c, const std::string& text) {
    // Ends each entry with "self" when the container passed in is the pointer given at
    // construction, else "other".
    mLog->push_back(mName + ":" + text + (c == mSelf ? " self" : " other"));
    return mAnswer;
  }
  Log* mLog;
  // A plain pointer used only for comparison; it holds no reference.
  IContainer* mSelf;
  std::string mName;
  // Returned unchanged from every question, so a test decides whether this validator allows or
  // refuses.
  HRESULT mAnswer;
};

// One check: name is the test name, run calls a Check method with the two test objects, question
// is the text each validator logs after its name.
struct Check {
  const char* name;
  std::function<HRESULT(COMMasterIndex&, IUnknown*, IUnknown*)> run;
  std::string question;  // as the validators log it
};

// The positions are fixed per check and x, y are always 7 and 8, so "swap 2 7 5 8 self" is
// CheckSwap(2, 7, 5, 8).
const Check kChecks[] = {
    {"insert", [](COMMasterIndex& m, IUnknown* x, IUnknown*) { return m.CheckInsert(3, x); },
     "insert 3 7 self"},
    {"remove", [](COMMasterIndex& m, IUnknown* x, IUnknown*) { return m.CheckRemove(0, x); },
     "remove 0 7 self"},
    {"replace", [](COMMasterIndex& m, IUnknown* x, IUnknown* y) { return m.CheckReplace(1, x, y); },
     "replace 1 7 8 self"},
    {"swap", [](COMMasterIndex& m, IUnknown* x, IUnknown* y) { return m.CheckSwap(2, x, 5, y); },
     "swap 2 7 5 8 self"},
};

class ValidatorCheckTest : public ::testing::TestWithParam<Check> {
 protected:
  // Each test gets a fresh master with an empty validator list.
  ComPtr<rw::ComObject<ValidatedMaster>> master = rw::ComObject<ValidatedMaster>::Create();
  // The IContainer pointer the validators compare against; the questions log "self" when the
  // master passes this pointer.
  IContainer* self = static_cast<IContainer*>(master.get());
  ComPtr<IUnknown> seven = MakeValued(7);
  ComPtr<IUnknown> eight = MakeValued(8);
  Log log;

  void AddValidator(const char* name, HRESULT answer) {
    master->AddValidator(
        ComPtr<IContainerValidator>(rw::ComObject<LogValidator>::Create(&log, self, name, answer)).get());
  }
  // Runs the current check on the master with the objects 7 and 8.
  HRESULT Run() { return GetParam().run(*master, seven.get(), eight.get()); }
  // E.g. Asked("a") for the insert check is "a:insert 3 7 self".
  std::string Asked(const char* name) const { return std::string(name) + ":" + GetParam().question; }
};

TEST_P(ValidatorCheckTest, AsksEveryValidatorInOrderWhenAllAllow) {
  // With no validators the check allows and nothing is logged.
  EXPECT_EQ(Run(), S_OK);  // no validators
  EXPECT_TRUE(log.empty());

  AddValidator("a", S_OK);
  AddValidator("b", S_OK);
  EXPECT_EQ(Run(), S_OK);
  // Both were asked, in the order added.
  EXPECT_EQ(log, (Log{Asked("a"), Asked("b")}));
}

TEST_P(ValidatorCheckTest, FirstNonZeroAnswerRefusesAndEndsTheQuestions) {
  // Each answer other than S_OK, whether S_FALSE or an error code, refuses and is returned
  // unchanged.
  for (HRESULT refusal : {S_FALSE, E_FAIL, static_cast<HRESULT>(0x80048201)}) {
    log.clear();
    master->Close();  // releases the validators of the previous round
    AddValidator("a", S_OK);
    AddValidator("b", refusal);
    // c would answer E_INVALIDARG, but it is never asked: the log stops at b.
    AddValidator("c", E_INVALIDARG);
    EXPECT_EQ(Run(), refusal);
    EXPECT_EQ(log, (Log{Asked("a"), Asked("b")}));
  }
}

// Names each instantiation after its check, e.g.
// "Checks/ValidatorCheckTest.FirstNonZeroAnswerRefusesAndEndsTheQuestions/swap".
INSTANTIATE_TEST_SUITE_P(Checks, ValidatorCheckTest, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValidatorTest, CloseReleasesTheValidatorsAndTheChecksThenAllow) {
  Log log;
  ComPtr<rw::ComObject<ValidatedMaster>> master = rw::ComObject<ValidatedMaster>::Create();
  // The test keeps its own reference to the refuser so its count can be read after the master lets
  // go.
  ComPtr<IContainerValidator> refuser =
      rw::ComObject<LogValidator>::Create(&log, static_cast<IContainer*>(master.get()), "r", E_FAIL);
  master->AddValidator(refuser.get());
  // The refuser is asked once here, which is the single log entry checked at the end.
  EXPECT_EQ(master->CheckInsert(0, nullptr), E_FAIL);
  // AddRef returns the new count; Release below undoes it.
  EXPECT_EQ(refuser->AddRef(), 3u);  // ours, the master's and this one
  refuser->Release();

  master->Close();
  // One reference fewer than before Close.
  EXPECT_EQ(refuser->AddRef(), 2u);  // the master's reference is gone
  refuser->Release();
  // With its validators gone the master allows, and the refuser is not asked again.
  EXPECT_EQ(master->CheckInsert(0, nullptr), S_OK);
  EXPECT_EQ(log.size(), 1u);
}

}  // namespace
