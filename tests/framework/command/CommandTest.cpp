// The command registry, command groups and the command class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/command/CommandClass.h"
#include "framework/command/CommandGroup.h"
#include "framework/command/CommandImpl.h"
#include "kep/core/DynamicIdFactory.h"
#include "kep/framework/FrameworkTestSupport.h"
#include "support/TestSupport.h"

namespace {

using rwtest::CountOf;

// A command owner that records what it was asked to run.
class Handler : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IKEPCommandHandler {
 public:
  // Receives the handler code that the command class passes in, not the command id: Execute on a
  // command created with code 0x800E0002 logs "execute " followed by that code in decimal.
  std::int32_t ExecuteCommand(std::uint32_t id) override {
    Log.push_back("execute " + std::to_string(id));
    return 0;
  }
  std::int32_t UpdateCommand(std::uint32_t id, void* state) override {
    // Logs only whether a non-null state pointer arrived, so a test can check that Update forwards
    // its pointer.
    Log.push_back("update " + std::to_string(id) + (state != nullptr ? " state" : ""));
    return 0;
  }
  std::vector<std::string> Log;

 protected:
  ~Handler() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Handler, IKEPCommandHandler>(); }
};

// Includes only the group whose identity it was given.
class Scope : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IKEPCommandScope {
 public:
  HRESULT Reserved() override { return E_NOTIMPL; }
  // Matches only on pointer identity. The test must set Included to the exact IUnknown pointer it
  // gave MakeGroup as the group object; any other pointer gets S_FALSE.
  HRESULT IncludesGroup(IUnknown* group) override { return group == Included ? S_OK : S_FALSE; }
  IUnknown* Included = nullptr;

 protected:
  ~Scope() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Scope, IKEPCommandScope>(); }
};

class Sink : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IKEPCommandSink {
 public:
  HRESULT OnCommand(KEP::IOVAString* text, IKEPCommand*) override {
    // The command argument is ignored; Texts keeps the order in which ListCommands reported the
    // texts.
    Texts.push_back(KEP::String(text).AsNarrow());
    return S_OK;
  }
  std::vector<std::string> Texts;

 protected:
  ~Sink() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Sink, IKEPCommandSink>(); }
};

class CommandTest : public rwtest::FrameworkTest {
 protected:
  // The base SetUp starts the framework before the command class is fetched. The ASSERT stops the
  // test if no class object is found.
  void SetUp() override {
    rwtest::FrameworkTest::SetUp();
    mClass = CommandClassAccessor::Get();
    ASSERT_NE(mClass, nullptr);
  }

  // Every command gets the same group texts "g1" and "g2" and the texts "second" and "third". Only
  // `text` differs, and it is the text that ListCommands reports. A null `text` makes a command
  // that listings skip.
  rw::ComPtr<IKEPCommand> Make(const char16_t* text, std::uint32_t code = 0, IUnknown* owner = nullptr,
                               std::uint32_t accelerator = 0) {
    rw::ComPtr<IKEPCommand> command;
    // EXPECT rather than ASSERT because gtest's ASSERT can only be used in functions returning
    // void. On failure the returned pointer stays null.
    EXPECT_EQ(mClass->CreateCommand(code, text, accelerator, 0, u"g1", u"g2", u"second", u"third", owner,
                                    rw::GetterAddRefs(command)),
              S_OK);
    return command;
  }
  // The HRESULT is ignored, so a failed lookup yields 0, which is below the id range.
  static std::int32_t IdOf(IKEPCommand* command) {
    std::int32_t id = 0;
    command->GetCommandId(&id);
    return id;
  }
  rw::ComPtr<IKEPCommandGroup> MakeGroup(const GUID* guid, IUnknown* owner, IUnknown* groupObject) {
    rw::ComPtr<IKEPCommandGroup> group;
    EXPECT_EQ(
        CommandGroupClassAccessor::Get()->CreateGroup(guid, owner, groupObject, rw::GetterAddRefs(group)),
        S_OK);
    return group;
  }

  // Not reference counted here; set in SetUp from the accessor.
  IKEPCommandClass* mClass = nullptr;
};

TEST_F(CommandTest, TheClassObjectsAreCoreClasses) {
  rw::ComPtr<IKEPClassObject> commands;
  // The command class object is looked up in the factory by its fixed class id, and it must report
  // that same id back.
  ASSERT_EQ(Factory()->GetClassObject(0x80000013, IKEPClassObject::kIid, rw::GetterAddRefs(commands)), S_OK);
  KEPId id = 0;
  commands->GetClassId(&id);
  EXPECT_EQ(id, 0x80000013u);
  KEP::IOVAString* name = nullptr;
  commands->GetName(&name);
  EXPECT_EQ(KEP::String(name).AsNarrow(), "class KEPCore::CommandClass");
  // The name string comes back with a reference that the caller releases.
  name->Release();
  EXPECT_NE(commands.As<ISubject>(), nullptr);
  EXPECT_NE(CommandGroupClassAccessor::Get(), nullptr);
  std::uint32_t first = 0, last = 0;
  // Command ids run from 1000 to 4000; the next test checks that ids below 1000 are rejected.
  mClass->GetIdRange(&first, &last);
  EXPECT_EQ(first, 1000u);
  EXPECT_EQ(last, 4000u);
  // The division truncates: 17 / 4 gives 4, while 5 * 4 gives 20.
  EXPECT_EQ(mClass->DivideBy4(17), 4u);
  EXPECT_EQ(mClass->MultiplyBy4(5), 20u);
}

TEST_F(CommandTest, IdsStartAt1000AndAreReused) {
  rw::ComPtr<IKEPCommand> a = Make(u"a"), b = Make(u"b");
  EXPECT_EQ(IdOf(a.get()), 1000);
  EXPECT_EQ(IdOf(b.get()), 1001);
  EXPECT_EQ(mClass->IsCommand(1000), S_OK);
  EXPECT_EQ(mClass->IsCommand(999), S_FALSE);
  // One past the last registry slot is outside the registry, so it is not a command.
  EXPECT_EQ(mClass->IsCommand(1000 + KEPCore::CommandRegistryCount()), S_FALSE);

  // Dropping the only reference empties slot 1000. IsCommand then says S_FALSE, but GetCommand
  // still succeeds with a null command, unlike ids outside the range.
  a = nullptr;
  EXPECT_EQ(mClass->IsCommand(1000), S_FALSE) << "an empty entry";
  rw::ComPtr<IKEPCommand> none;
  EXPECT_EQ(mClass->GetCommand(1000, rw::GetterAddRefs(none)), S_OK);
  EXPECT_EQ(none, nullptr);
  // The lowest free slot is reused, so "c" gets 1000 rather than 1002.
  rw::ComPtr<IKEPCommand> c = Make(u"c");
  EXPECT_EQ(IdOf(c.get()), 1000);
  rw::ComPtr<IKEPCommand> found;
  EXPECT_EQ(mClass->GetCommand(1001, rw::GetterAddRefs(found)), S_OK);
  EXPECT_EQ(found, b);
  // Below the range, GetCommand fails with E_INVALIDARG instead of returning null.
  EXPECT_EQ(mClass->GetCommand(999, rw::GetterAddRefs(found)), E_INVALIDARG);
}

TEST_F(CommandTest, ValuesAndPackedAccelerators) {
  // The accelerator is stored packed and handed back unchanged; the test never splits it into
  // parts.
  rw::ComPtr<IKEPCommand> command = Make(u"text", 5, nullptr, 0x005A0003);
  std::uint32_t packed = 0;
  command->GetAccelerator(&packed);
  EXPECT_EQ(packed, 0x005A0003u);
  rw::BitmapHandle bitmap = 1;
  KEP::IOVAString* first = nullptr;
  KEP::IOVAString* second = nullptr;
  command->GetBitmapAndGroupTexts(&bitmap, &first, &second);
  // The command was created with bitmap 0, so the preset value 1 is overwritten.
  EXPECT_EQ(bitmap, 0u);
  EXPECT_EQ(KEP::String(first).AsNarrow(), "g1");
  EXPECT_EQ(KEP::String(second).AsNarrow(), "g2");
  first->Release();
  second->Release();
  command->SetAccelerator(0x00410001);
  command->GetAccelerator(&packed);
  EXPECT_EQ(packed, 0x00410001u);

  const std::uint32_t id = static_cast<std::uint32_t>(IdOf(command.get()));
  rw::ComPtr<KEP::IOVAString> text;
  // GetText gives the last text argument Make passes ("third") and GetAltText the one before it
  // ("second"), not the text the command was created with.
  EXPECT_EQ(mClass->GetText(id, rw::GetterAddRefs(text)), S_OK);
  EXPECT_EQ(KEP::String(text.get()).AsNarrow(), "third");
  EXPECT_EQ(mClass->GetAltText(id, rw::GetterAddRefs(text)), S_OK);
  EXPECT_EQ(KEP::String(text.get()).AsNarrow(), "second");
  // No command exists at id+1, so the call fails and the out pointer is set to null.
  EXPECT_EQ(mClass->GetText(id + 1, rw::GetterAddRefs(text)), E_INVALIDARG);
  EXPECT_EQ(text, nullptr);
  std::uint32_t code = 0;
  EXPECT_EQ(mClass->GetHandlerCode(id, &code), S_OK);
  EXPECT_EQ(code, 5u);
  // 99999 is past the registry, so the lookup fails.
  EXPECT_EQ(mClass->GetHandlerCode(99999, &code), E_INVALIDARG);
}

TEST_F(CommandTest, RunningGoesToTheOwnersHandlerWithTheHandlerCode) {
  rw::ComPtr<rw::ComObject<Handler>> owner = rw::ComObject<Handler>::Create();
  // Cast through IKEPCommandHandler to get one definite IUnknown pointer. That pointer is the
  // owner's identity for both Make and ForgetCommandObject.
  IUnknown* ownerUnknown = static_cast<IKEPCommandHandler*>(owner.get());
  rw::ComPtr<IKEPCommand> command = Make(u"run", 0x800E0002, ownerUnknown);
  rw::ComPtr<IKEPCommand> orphan = Make(u"orphan", 7);
  const auto id = static_cast<std::uint32_t>(IdOf(command.get()));

  EXPECT_EQ(mClass->Execute(id), S_OK);
  int state = 0;
  EXPECT_EQ(mClass->Update(id, &state), S_OK);
  EXPECT_EQ(owner->Log, (std::vector<std::string>{"execute " + std::to_string(0x800E0002u),
                                                  "update " + std::to_string(0x800E0002u) + " state"}));
  // Only the test's own ComPtr counts, so the owner must be made forgotten before it is destroyed.
  EXPECT_EQ(CountOf(ownerUnknown), 1u) << "the command holds no reference on its owner";

  // A command without an owner (and in no group) has no handler to run on, which gives
  // E_NOINTERFACE. An id with no command gives E_INVALIDARG.
  EXPECT_EQ(mClass->Execute(static_cast<std::uint32_t>(IdOf(orphan.get()))), E_NOINTERFACE);
  EXPECT_EQ(mClass->Execute(id + 100), E_INVALIDARG);
  EXPECT_EQ(mClass->Update(999, nullptr), E_INVALIDARG);

  // Clears the owner from the registered commands, so the next Execute finds no handler and the
  // log stays at its two entries.
  KEPCore::ForgetCommandObject(ownerUnknown);  // the owner is about to die
  EXPECT_EQ(mClass->Execute(id), E_NOINTERFACE);
  EXPECT_EQ(owner->Log.size(), 2u);
}

TEST_F(CommandTest, GroupsStampTheirIdIntoSmallHandlerCodes) {
  // The two GUIDs differ only in their last byte; the assertion below makes sure the factory maps
  // them to different 16-bit ids.
  constexpr GUID kFirst{0x4A1B2C3D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr GUID kSecond{0x4A1B2C3D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}};
  std::uint16_t firstId = 0, secondId = 0;
  DynamicIdFactoryAccessor::Get()->IdForGuid(&kFirst, &firstId);
  DynamicIdFactoryAccessor::Get()->IdForGuid(&kSecond, &secondId);
  ASSERT_NE(firstId, secondId);

  rw::ComPtr<rw::ComObject<Handler>> owner = rw::ComObject<Handler>::Create();
  IUnknown* ownerUnknown = static_cast<IKEPCommandHandler*>(owner.get());
  // Only the first group has an owner; the plain group has no GUID and so nothing to stamp.
  rw::ComPtr<IKEPCommandGroup> first = MakeGroup(&kFirst, ownerUnknown, ownerUnknown);
  rw::ComPtr<IKEPCommandGroup> second = MakeGroup(&kSecond, nullptr, nullptr);
  rw::ComPtr<IKEPCommandGroup> plain = MakeGroup(nullptr, nullptr, nullptr);

  rw::ComPtr<IKEPCommand> small = Make(u"small", 0x0005);
  rw::ComPtr<IKEPCommand> large = Make(u"large", 0x800E0001);
  rw::ComPtr<IKEPCommand> unstamped = Make(u"plain", 0x0006);
  EXPECT_EQ(first->AddCommand(small.get()), S_OK);
  // A command may join a group once; adding it again fails, but joining a second group (below) is
  // allowed.
  EXPECT_EQ(first->AddCommand(small.get()), E_FAIL);
  EXPECT_EQ(first->AddCommand(large.get()), S_OK);
  EXPECT_EQ(second->AddCommand(small.get()), S_OK);
  EXPECT_EQ(plain->AddCommand(unstamped.get()), S_OK);
  EXPECT_EQ(first->AddCommand(nullptr), E_INVALIDARG);

  struct Case {
    IKEPCommand* command;
    std::uint32_t code;
  };
  // A small code in a GUID group gets the group's id in its upper 16 bits: with firstId 3, 5
  // becomes 0x00030005. Joining the second group does not restamp it with secondId. The large code
  // 0x800E0001 and the code in the GUID-less group stay as they were.
  for (const Case& c : {Case{small.get(), (std::uint32_t{firstId} << 16) | 5u},
                        Case{large.get(), 0x800E0001u}, Case{unstamped.get(), 6u}}) {
    std::uint32_t code = 0;
    mClass->GetHandlerCode(static_cast<std::uint32_t>(IdOf(c.command)), &code);
    EXPECT_EQ(code, c.code);
  }
  // Three references: the test's own and one from each of the two groups.
  EXPECT_EQ(CountOf(small.get()), 3u) << "each group holds the command";

  // The default owner handles the commands that had none.
  EXPECT_EQ(mClass->Execute(static_cast<std::uint32_t>(IdOf(small.get()))), S_OK);
  // The owner sees the stamped code, not the 5 the command was created with.
  EXPECT_EQ(owner->Log,
            (std::vector<std::string>{"execute " + std::to_string((std::uint32_t{firstId} << 16) | 5u)}));

  EXPECT_EQ(second->RemoveCommand(small.get()), S_OK);
  EXPECT_EQ(CountOf(small.get()), 2u);
  // Removing a command that is no longer in the group still returns S_OK but trips exactly one
  // debug assertion, which the counter catches.
  rw::test::AssertionCounter asserts;
  EXPECT_EQ(second->RemoveCommand(small.get()), S_OK);
  EXPECT_EQ(asserts.Failures(), 1u);

  // Dropping the last reference to the group releases its hold on `small`, leaving only the test's
  // reference.
  first = nullptr;  // a group releases its commands
  EXPECT_EQ(CountOf(small.get()), 1u);
}

TEST_F(CommandTest, ListingsFollowTheScopeAndSkipEmptyTexts) {
  rw::ComPtr<rw::ComObject<Scope>> groupObject = rw::ComObject<Scope>::Create();  // any object serves
  IUnknown* groupUnknown = static_cast<IKEPCommandScope*>(groupObject.get());
  rw::ComPtr<IKEPCommandGroup> group = MakeGroup(nullptr, nullptr, groupUnknown);
  rw::ComPtr<IKEPCommand> loose = Make(u"loose");
  rw::ComPtr<IKEPCommand> empty = Make(nullptr);
  rw::ComPtr<IKEPCommand> grouped = Make(u"grouped");
  group->AddCommand(grouped.get());

  rw::ComPtr<rw::ComObject<Sink>> sink = rw::ComObject<Sink>::Create();
  // A null scope lists every command that has text, in id order; the null-text command in between
  // is left out.
  EXPECT_EQ(mClass->ListCommands(nullptr, sink.get()), S_OK);
  EXPECT_EQ(sink->Texts, (std::vector<std::string>{"loose", "grouped"}));

  rw::ComPtr<rw::ComObject<Scope>> scope = rw::ComObject<Scope>::Create();
  sink->Texts.clear();
  // With Included still null, the scope rejects the group, so only the ungrouped command is
  // listed.
  mClass->ListCommands(scope.get(), sink.get());
  EXPECT_EQ(sink->Texts, (std::vector<std::string>{"loose"}))
      << "commands without a group are always in scope";
  // Now the scope accepts the same pointer that was given as the group object, so the grouped
  // command appears again.
  scope->Included = groupUnknown;
  sink->Texts.clear();
  mClass->ListCommands(scope.get(), sink.get());
  EXPECT_EQ(sink->Texts, (std::vector<std::string>{"loose", "grouped"}));

  rw::ComPtr<IKEPEnumCommand> all;
  ASSERT_EQ(mClass->EnumCommands(nullptr, rw::GetterAddRefs(all)), S_OK);
  IKEPCommand* items[4] = {};
  ULONG fetched = 0;
  // Unlike ListCommands, the enumerator also returns the command without text. Asking for 4 of 3
  // gives S_FALSE with 3 fetched, each holding a reference that the loop releases.
  EXPECT_EQ(all->Next(4, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(items[0], loose.get());
  EXPECT_EQ(items[1], empty.get());
  EXPECT_EQ(items[2], grouped.get());
  for (ULONG i = 0; i < fetched; ++i) items[i]->Release();
  // A request for more than one item with no fetched-count pointer is refused.
  EXPECT_EQ(all->Next(2, items, nullptr), E_POINTER);
  loose = nullptr;
  // Slot 1000 stays filled because the enumerator still holds `loose`.
  EXPECT_EQ(mClass->IsCommand(1000), S_OK) << "the enumerator's snapshot keeps its commands alive";
}

TEST_F(CommandTest, ChangeNotificationsWaitForTheLastRelease) {
  auto observer = rwtest::MakeObserver();
  rw::ComPtr<ISubject> subject;
  mClass->QueryInterface(ISubject::kIid, rw::GetterAddRefs(subject));
  // Subscribes the observer to the commands-changed event; the 3 is passed through as given.
  ASSERT_EQ(subject->Subscribe(observer.get(), kEventCommandsChanged, 3), S_OK);

  rw::ComPtr<IKEPCommand> a = Make(u"a"), b = Make(u"b");
  EXPECT_EQ(observer->NoteCount(), 0u) << "creation tells nobody";
  a = nullptr;
  // Releasing the last reference to a command removes it from the registry, and that sends one
  // note.
  EXPECT_EQ(observer->NoteCount(), 1u);

  EXPECT_EQ(mClass->HoldNotifications(), S_OK);
  // Holds nest: two holds need two releases before anything is sent.
  EXPECT_EQ(mClass->HoldNotifications(), S_OK);
  b = nullptr;
  EXPECT_EQ(mClass->ReleaseNotifications(), S_OK);
  // One hold is still in effect, so b's removal is still pending.
  EXPECT_EQ(observer->NoteCount(), 1u);
  EXPECT_EQ(mClass->ReleaseNotifications(), S_OK);
  // The last release sends the pending change as one note.
  EXPECT_EQ(observer->NoteCount(), 2u);
  // A release without a matching hold fails and sends nothing.
  EXPECT_EQ(mClass->ReleaseNotifications(), E_FAIL);
  EXPECT_EQ(observer->NoteCount(), 2u);
  EXPECT_EQ(observer->Notes().back().event, kEventCommandsChanged);
  EXPECT_EQ(observer->Notes().back().parameter, 0);
}

TEST_F(CommandTest, CommandsFromResourcesAreNotFound) {
  const std::uint32_t before = KEPCore::CommandRegistryCount();
  rw::ComPtr<IKEPCommand> command;
  // The resource name is not found, so no command is made and the registry count is unchanged.
  EXPECT_EQ(mClass->CreateCommandFromResource(1, nullptr, u"IDC_UNDO", nullptr, rw::GetterAddRefs(command)),
            rw::kResourceNotFound);
  EXPECT_EQ(command, nullptr);
  EXPECT_EQ(KEPCore::CommandRegistryCount(), before);
}

TEST(CommandResourceTest, ResourcesAreReadWithinTheirBytes) {
  // bitmap id 0x0102, key 0xE9 (-23), flags 0x0013, then "Go", "", "Tip".
  const std::vector<std::uint8_t> good{0x02, 0x01, 0xE9, 0x13, 0x00, 'G', 0,   'o', 0, 0, 0,
                                       0,    0,    'T',  0,    'i',  0,   'p', 0,   0, 0};
  // Trace: 0x02,0x01 read little-endian give 0x0102; 0xE9 as a signed byte is -23; 0x13,0x00 give
  // 0x13. Then come three UTF-16 strings, each ending in a zero unit: "Go", "", "Tip". That is 21
  // bytes in all.
  const auto resource = KEPCore::ParseCommandResource(good);
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->bitmapId, 0x0102);
  EXPECT_EQ(resource->key, -23);
  EXPECT_EQ(resource->flags, 0x13);
  EXPECT_EQ(resource->text.AsNarrow(), "Go");
  EXPECT_EQ(resource->secondText.AsNarrow(), "");
  EXPECT_EQ(resource->thirdText.AsNarrow(), "Tip");
  // Every shorter prefix, from empty up to one missing only the last terminator byte, must be
  // refused rather than read past its end.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(KEPCore::ParseCommandResource(std::span(good).first(cut))) << "cut at " << cut;
  }
}

}  // namespace
