// Accelerators and their text, command handles, command lists and the default command table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/command/Command.h"
#include "framework/command/CommandClass.h"
#include "framework/command/CommandImpl.h"
#include "framework/stream/MemStreams.h"
#include "kep/framework/FrameworkTestSupport.h"

namespace {

using KEP::Accelerator;
using rwtest::CountOf;

// Each case gives the flags, the key and the text expected; the cases read flag 1 as Ctrl, 2 as
// Shift and 4 as Alt (7 gives all three, in that order), 0x8 with key 12 as F12, and 0x10 as a
// named key (0x2E is "Delete"). Key 0 gives no key text, so {0x11, 0x2D} ends at "Ctrl+".
TEST(AcceleratorTest, TextFollowsFlagsThenKey) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t key;
    const char* text;
  };
  for (const Case& c : {Case{3, 90, "Ctrl+Shift+Z"}, Case{0x8, 12, "F12"}, Case{0x19, 5, "Ctrl+F5"},
                        Case{0x10, 0x2E, "Delete"}, Case{0x11, 0x2D, "Ctrl+"}, Case{0x10, 0x23, "End"},
                        Case{0x14, 0x28, "Alt+Down"}, Case{0, 3, "C"}, Case{0, 0, ""}, Case{0, 26, "Z"},
                        Case{1, 'A', "Ctrl+A"}, Case{0, 0x130, "0"}, Case{0, 0x100, ""},
                        Case{7, 27, "Ctrl+Shift+Alt+\x1B"}}) {
    EXPECT_EQ(KEP::AcceleratorToText(Accelerator{c.flags, c.key}).AsNarrow(), c.text)
        << "flags " << c.flags << " key " << c.key;
  }
  // Key 0xE9 with no flags is turned into text through its low byte as ANSI, so the result is
  // compared as a wide string and not through AsNarrow.
  EXPECT_EQ(KEP::AcceleratorToText(Accelerator{0, 0xE9}), KEP::String(u"\u00E9")) << "the low byte as ANSI";
}

// Packed() puts the key in the high 16 bits and the flags in the low 16: 'Z' is 0x5A and FromChar
// adds flag 1, giving 0x005A0001.
TEST(AcceleratorTest, PackingAndCharacters) {
  EXPECT_EQ(Accelerator::FromChar('Z').Packed(), 0x005A0001u);
  // A char above 0x7F is sign-extended, so 0xE9 becomes the key 0xFFFFFFE9.
  EXPECT_EQ(Accelerator::FromChar(static_cast<char>(0xE9)).key, 0xFFFFFFE9u);
  const Accelerator redo = Accelerator::FromPacked(0x005A0003);
  // 0x005A0003 unpacks to flags 3 (Ctrl and Shift) with key 90, so it differs from FromChar('Z')
  // only in Shift.
  EXPECT_EQ(redo, (Accelerator{3, 90}));
  EXPECT_TRUE(redo.IsCtrl());
  EXPECT_TRUE(redo.IsShift());
  EXPECT_FALSE(redo.IsAlt());
  EXPECT_FALSE(redo.IsFunctionKey());
  EXPECT_FALSE(redo.IsVirtualKey());
  EXPECT_NE(redo, Accelerator::FromChar('Z'));
}

// Sets up the command framework for each test; handles made without it stay empty.
class CommandHandleTest : public rwtest::FrameworkTest {};

// Save writes two 32-bit little-endian words, flags first, so {0x19, 5} ends the buffer as 19 00
// 00 00 05 00 00 00. The test checks only the last 8 bytes, since anything the stream writes ahead
// of them is not part of the check.
TEST_F(CommandHandleTest, AcceleratorsTravelThroughStreamsFlagsFirst) {
  rw::ComPtr<IBinOutStream> out;
  ASSERT_EQ(KEPCore::CreateOutStreamInMemory(64, rw::GetterAddRefs(out)), S_OK);
  const Accelerator written{0x19, 5};
  EXPECT_EQ(written.Save(out.get()), S_OK);
  std::uint8_t* data = nullptr;
  std::int32_t length = 0;
  ASSERT_EQ(out.As<IBinStreamBuffer>()->GetBuffer(&data, &length), S_OK);
  ASSERT_GE(length, 8);
  const std::vector<std::uint8_t> bytes(data, data + length);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 8, bytes.end()),
            (std::vector<std::uint8_t>{0x19, 0, 0, 0, 5, 0, 0, 0}));

  rw::ComPtr<IBinInStream> in;
  ASSERT_EQ(KEPCore::CreateInStreamOnMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                            rw::GetterAddRefs(in)),
            S_OK);
  Accelerator read;
  EXPECT_EQ(read.Load(in.get()), S_OK);
  EXPECT_EQ(read, written);
  // The first Load used up all 8 bytes, so a second Load must fail.
  EXPECT_NE(read.Load(in.get()), S_OK) << "nothing left to read";
}

TEST_F(CommandHandleTest, HandlesCreateAndShareCommands) {
  KEP::Command plain(KEP::String("Plain"));
  ASSERT_NE(plain.Get(), nullptr);
  std::uint32_t packed = 1;
  plain.Get()->GetAccelerator(&packed);
  EXPECT_EQ(packed, 0u);

  // The handler code given here is registered with the command class under the command id the
  // framework assigns, so it is read back through that id and not from the handle.
  KEP::Command full(0x800E0002, KEP::String("Edit|&Cut^DATA"), Accelerator::FromChar('X'), 0, u"g1", nullptr,
                    nullptr, u"Cut the selection", nullptr);
  full.Get()->GetAccelerator(&packed);
  EXPECT_EQ(packed, 0x00580001u);
  std::int32_t id = 0;
  full.Get()->GetCommandId(&id);
  std::uint32_t code = 0;
  CommandClassAccessor::Get()->GetHandlerCode(static_cast<std::uint32_t>(id), &code);
  EXPECT_EQ(code, 0x800E0002u);

  {
    // Copying a handle shares the same command object and adds one reference; leaving the block
    // drops it back to one.
    KEP::Command copy(full);
    EXPECT_EQ(copy.Get(), full.Get());
    EXPECT_EQ(CountOf(full.Get()), 2u);
  }
  EXPECT_EQ(CountOf(full.Get()), 1u);

  // No module is given, so the resource name cannot be found; the handle stays null and keeps the
  // failure in Status().
  KEP::Command fromResource(1, nullptr, u"IDC_CUT", nullptr);
  EXPECT_EQ(fromResource.Get(), nullptr);
  EXPECT_EQ(fromResource.Status(), rw::kResourceNotFound);
}

TEST_F(CommandHandleTest, FurtherOperationsOfAHandle) {
  KEP::Command plain(KEP::String("Plain"));
  EXPECT_EQ(plain.Kind(), 0);
  // The placeholder accelerator packs to 1: the Ctrl flag with key 0.
  EXPECT_EQ(plain.SetPlaceholderAccelerator(plain.Get()), S_OK);
  std::uint32_t packed = 0;
  plain.Get()->GetAccelerator(&packed);
  EXPECT_EQ(packed, 1u);
  EXPECT_EQ(Accelerator::FromPacked(packed), (Accelerator{Accelerator::kCtrl, 0}));
  EXPECT_EQ(plain.SetPlaceholderAccelerator(nullptr), E_POINTER);

  // A derived kind of handle, and an action over commands.
  struct Tagged : KEP::Command {
    using KEP::Command::Command;
    // Kind is virtual, so a derived handle's value is seen through a base reference.
    std::int32_t Kind() const override { return 7; }
  };
  struct CountTexts : KEPCore::CommandAction {
    HRESULT Run(IKEPCommand* command) override {
      if (command == nullptr) return E_POINTER;
      ++runs;
      return S_OK;
    }
    int runs = 0;
  };
  const Tagged tagged(KEP::String("Tagged"));
  const KEP::Command& asHandle = tagged;
  EXPECT_EQ(asHandle.Kind(), 7);
  CountTexts action;
  KEPCore::CommandAction& asAction = action;
  EXPECT_EQ(asAction.Run(tagged.Get()), S_OK);
  EXPECT_EQ(asAction.Run(nullptr), E_POINTER);
  EXPECT_EQ(action.runs, 1);
}

TEST(CommandDescriptionTest, HoldsWhatItIsMadeOf) {
  const KEP::CommandDescription description(0x800E0002u, KEP::String("&Cut"), KEP::String("Cut"),
                                            KEP::String("Cut the selection"), 5, 1, 2, 3);
  EXPECT_EQ(description.commandId, 0x800E0002u);
  EXPECT_EQ(description.text.AsNarrow(), "&Cut");
  EXPECT_EQ(description.secondText.AsNarrow(), "Cut");
  EXPECT_EQ(description.thirdText.AsNarrow(), "Cut the selection");
  EXPECT_EQ(description.bitmap, 5u);
  EXPECT_EQ(description.values[0], 1u);
  EXPECT_EQ(description.values[1], 2u);
  EXPECT_EQ(description.values[2], 3u);
}

// Uses no framework fixture, so the command class is not available: the handle stays null and
// Status() reports why.
TEST(CommandHandleWithoutFrameworkTest, HandlesStayEmpty) {
  KEP::Command command(KEP::String("x"));
  EXPECT_EQ(command.Get(), nullptr);
  EXPECT_EQ(command.Status(), CLASS_E_CLASSNOTAVAILABLE);
}

// A command handler that records every id it is asked to execute. Its destructor is protected, so
// only the reference-counted ComObject wrapper can delete it.
class Owner : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IKEPCommandHandler {
 public:
  std::int32_t ExecuteCommand(std::uint32_t id) override {
    Executed.push_back(id);
    return 0;
  }
  std::int32_t UpdateCommand(std::uint32_t, void*) override { return 0; }
  std::vector<std::uint32_t> Executed;

 protected:
  ~Owner() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Owner, IKEPCommandHandler>(); }
};

// The list is made with its owner and handler both set to the Owner object; the test watches what
// happens to a command that outlives the list.
TEST_F(CommandHandleTest, AListGroupsItsCommandsAndClearsItsOwnerWhenItGoes) {
  rw::ComPtr<rw::ComObject<Owner>> owner = rw::ComObject<Owner>::Create();
  IUnknown* ownerUnknown = static_cast<IKEPCommandHandler*>(owner.get());
  constexpr GUID kViewCommands{0xF43FECF0, 0xDDB0, 0x11D3, {0x80, 0xE6, 0x00, 0x50, 0x04, 0xAD, 0x3C, 0x53}};
  std::uint16_t groupId = 0;
  // The group id for this GUID comes from the dynamic id factory; the list uses it for the
  // commands it adds.
  DynamicIdFactoryAccessor::Get()->IdForGuid(&kViewCommands, &groupId);

  rw::ComPtr<IKEPCommand> survivor;
  std::uint32_t survivorId = 0;
  {
    KEP::CommandList list(&kViewCommands, ownerUnknown, ownerUnknown);
    ASSERT_NE(list.Group(), nullptr);
    EXPECT_EQ(list.Add(std::make_unique<KEP::Command>(KEP::String("View|One^VIEW"))), S_OK);
    EXPECT_EQ(list.Add(std::make_unique<KEP::Command>(7, KEP::String("View|Two^VIEW"), Accelerator{}, 0,
                                                      nullptr, nullptr, nullptr, nullptr, nullptr)),
              S_OK);
    // A null command is refused with E_FAIL and is not counted, so the count stays 2.
    EXPECT_EQ(list.Add(nullptr), E_FAIL);
    ASSERT_EQ(list.Count(), 2u);
    survivor = list.At(1)->Get();
    std::int32_t id = 0;
    survivor->GetCommandId(&id);
    survivorId = static_cast<std::uint32_t>(id);
    EXPECT_EQ(CommandClassAccessor::Get()->Execute(survivorId), S_OK);
    // The id the owner receives is the group id in the high 16 bits and the command's own id 7 in
    // the low 16; with group id 3 it would be 0x00030007.
    EXPECT_EQ(owner->Executed, (std::vector<std::uint32_t>{(std::uint32_t{groupId} << 16) | 7u}));
  }
  // The list died with its owner: a command still held elsewhere no longer reaches the owner.
  EXPECT_EQ(CountOf(survivor.get()), 1u);
  // With the list gone the command no longer reaches a handler, so Execute gives E_NOINTERFACE and
  // the owner records nothing new.
  EXPECT_EQ(CommandClassAccessor::Get()->Execute(survivorId), E_NOINTERFACE);
  EXPECT_EQ(owner->Executed.size(), 1u);
}

// Compares the default table row by row, in table order: Select All (0x800E0008) comes before
// Print (0x800E0006), so the ids are not sorted.
TEST(DefaultCommandsTest, TheTableHoldsTheEditAndFileCommands) {
  struct Row {
    std::uint32_t feature;
    const char* fullText;
    std::uint32_t packedAccelerator;
    std::uint32_t id;
    std::uint32_t options;
  };
  const std::vector<Row> expected{
      {0x10000, "Edit|&Undo^UNDO", 0x005A0001, 0x800E0000, 0},
      {0x10000, "Edit|&Redo^UNDO", 0x005A0003, 0x800E0001, 0},
      {0x20000, "Edit|&Cut^DATA", 0x00580001, 0x800E0002, 0},
      {0x40000, "Edit|&Copy^DATA", 0x00430001, 0x800E0003, 1},
      {0x80000, "Edit|&Paste^DATA", 0x00560001, 0x800E0004, 0},
      {0x100000, "Edit|&Clear^DATA", 0, 0x800E0005, 0},
      {0x20000, "Edit|&Select All^DATA", 0x00410001, 0x800E0008, 0},
      {0x40000, "File|&Print^PRINT", 0x00500001, 0x800E0006, 1},
      {0x80000, "File|&Print Preview^PRINT", 0, 0x800E0007, 0},
  };
  const auto table = KEP::DefaultCommands();
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const KEP::DefaultCommand& row = table[i];
    // The full text is the menu path, the text and the group joined, for example "Edit|" + "&Undo"
    // + "^UNDO".
    KEP::String full = row.menuPath;
    full += row.text;
    full += row.group;
    EXPECT_EQ(row.featureBit, expected[i].feature) << i;
    EXPECT_EQ(full.AsNarrow(), expected[i].fullText) << i;
    // Packed accelerators use the layout checked above: 0x005A0003 is Ctrl+Shift+Z for Redo, and 0
    // means the command has no accelerator.
    EXPECT_EQ(row.accelerator.Packed(), expected[i].packedAccelerator) << i;
    EXPECT_EQ(row.commandId, expected[i].id) << i;
    EXPECT_EQ(row.options, expected[i].options) << i;
  }
}

}  // namespace
