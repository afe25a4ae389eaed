// Accelerators, command handles, command lists and the default command table.
#include "framework/command/Command.h"

#include <string>

#include "framework/command/CommandClass.h"
#include "framework/command/CommandGroup.h"
#include "framework/command/CommandImpl.h"
#include "framework/stream/BinStreamInterfaces.h"
#include "platform/CompilerWarnings.h"

namespace KEP {

// Writes flags and then key, each as a signed 32-bit value, in the order Load reads them back. The
// first write's result is not checked, so the returned result is that of the key write only.
HRESULT Accelerator::Save(IBinOutStream* stream) const {
  if (stream == nullptr) return E_POINTER;
  stream->WriteLong(static_cast<std::int32_t>(flags));
  return stream->WriteLong(static_cast<std::int32_t>(key));
}

// Reads in the same order Save writes: flags, then key. The local is set back to 0 before the
// second read, so each field starts from 0. The returned result is that of the key read.
HRESULT Accelerator::Load(IBinInStream* stream) {
  if (stream == nullptr) return E_POINTER;
  std::int32_t value = 0;
  stream->ReadLong(&value);
  flags = static_cast<std::uint32_t>(value);
  value = 0;
  const HRESULT hr = stream->ReadLong(&value);
  key = static_cast<std::uint32_t>(value);
  return hr;
}

namespace {

// Gives the display name for the seven virtual-key codes that AcceleratorToText knows. Any other
// code gives an empty string, so only the modifier prefixes are shown.
const char* VirtualKeyName(std::uint32_t key) {
  switch (key) {
    case 0x23:
      return "End";
    case 0x24:
      return "Home";
    case 0x25:
      return "Left";
    case 0x26:
      return "Up";
    case 0x27:
      return "Right";
    case 0x28:
      return "Down";
    case 0x2E:
      return "Delete";
    default:
      return "";
  }
}

}  // namespace

// The modifiers always come first, in the order Ctrl, Shift, Alt. The key part is then chosen by
// the first branch that matches, so the function-key flag wins over the virtual-key flag when both
// are set. For example, flags Ctrl|Shift with key 'Z' (0x5A) is not in 1 to 26, so the low-byte
// branch gives "Ctrl+Shift+Z". A function key with key 5 gives "F5".
String AcceleratorToText(const Accelerator& accelerator) {
  String text;
  if (accelerator.IsCtrl()) text += "Ctrl+";
  if (accelerator.IsShift()) text += "Shift+";
  if (accelerator.IsAlt()) text += "Alt+";
  const std::uint32_t key = accelerator.key;
  if (accelerator.IsFunctionKey()) {
    RW_BEGIN_IGNORE_GCC12_RESTRICT
    text += ("F" + std::to_string(key)).c_str();
    RW_END_IGNORE_GCC12_RESTRICT
  } else if (accelerator.IsVirtualKey()) {
    text += VirtualKeyName(key);
  } else if (key >= 1 && key <= 26) {
    // Adding 0x40 turns 1 into 'A' and 26 into 'Z'; for example, key 3 gives 'C'.
    const char letter[2] = {static_cast<char>(key + 0x40), 0};
    text += letter;
  } else if ((key & 0xFFu) != 0) {
    const char character[2] = {static_cast<char>(key & 0xFFu), 0};
    text += character;
  }
  return text;
}

// Delegates to the full constructor with handler code 0, no accelerator, no bitmap, null texts and
// no handler.
Command::Command(const String& text)
    : Command(0, text, Accelerator{}, 0, nullptr, nullptr, nullptr, nullptr, nullptr) {}

Command::Command(std::uint32_t commandId, const String& text, Accelerator accelerator,
                 rw::BitmapHandle bitmap, const WCHAR* firstGroupText, const WCHAR* secondGroupText,
                 const WCHAR* secondText, const WCHAR* thirdText, IUnknown* handler) {
  // Without a command class, the status becomes CLASS_E_CLASSNOTAVAILABLE and mCommand stays
  // empty, so Get() returns null.
  IKEPCommandClass* commands = CommandClassAccessor::Get();
  if (commands == nullptr) {
    mStatus = CLASS_E_CLASSNOTAVAILABLE;
    return;
  }
  // The status is the class's answer, and the created command is stored into mCommand through
  // GetterAddRefs.
  mStatus =
      commands->CreateCommand(commandId, text.Chars(), accelerator.Packed(), bitmap, firstGroupText,
                              secondGroupText, secondText, thirdText, handler, rw::GetterAddRefs(mCommand));
}

Command::Command(std::uint32_t commandId, rw::ModuleHandle module, const WCHAR* resourceName,
                 IUnknown* handler) {
  IKEPCommandClass* commands = CommandClassAccessor::Get();
  if (commands == nullptr) {
    mStatus = CLASS_E_CLASSNOTAVAILABLE;
    return;
  }
  mStatus = commands->CreateCommandFromResource(commandId, module, resourceName, handler,
                                                rw::GetterAddRefs(mCommand));
}

HRESULT Command::SetPlaceholderAccelerator(IKEPCommand* command) const {
  if (command == nullptr) return E_POINTER;
  // The packed value 1 decodes through FromPacked to flags kCtrl with key 0.
  return command->SetAccelerator(1);
}

CommandList::CommandList(const GUID* group, IUnknown* defaultOwner, IUnknown* groupObject)
    : mDefaultOwner(defaultOwner), mGroupObject(groupObject) {
  // The group is only made when the command-group class exists; otherwise mGroup stays null and
  // Add returns E_FAIL.
  if (IKEPCommandGroupClass* groups = CommandGroupClassAccessor::Get()) {
    groups->CreateGroup(group, defaultOwner, groupObject, rw::GetterAddRefs(mGroup));
  }
}

// The handles are cleared before the group is released. The group object is only forgotten when it
// differs from the default owner, so one object is never forgotten twice.
CommandList::~CommandList() {
  mCommands.SetCount(0);
  mGroup = nullptr;
  KEPCore::ForgetCommandObject(mDefaultOwner);
  if (mGroupObject != mDefaultOwner) KEPCore::ForgetCommandObject(mGroupObject);
}

HRESULT CommandList::Add(std::unique_ptr<Command> command) {
  // Returning here lets the unique_ptr delete the empty handle.
  if (!command || command->Get() == nullptr) return E_FAIL;
  IKEPCommand* added = command->Get();
  // If the array cannot take the handle, the unique_ptr still owns it and deletes it.
  if (!mCommands.Add(command.get())) return E_OUTOFMEMORY;
  // Ownership passes to the array only after Add succeeded. The handle stays in the list even when
  // there is no group and E_FAIL is returned.
  command.release();
  return mGroup ? mGroup->AddCommand(added) : E_FAIL;
}

std::span<const DefaultCommand> DefaultCommands() {
  // This static table is built on the first call; every call returns a span over the same nine
  // entries.
  static const DefaultCommand kCommands[] = {
      {0x10000, "Edit|", "&Undo", "^UNDO", Accelerator::FromChar('Z'), 0x800E0000, 0},
      {0x10000, "Edit|", "&Redo", "^UNDO", Accelerator{Accelerator::kCtrl | Accelerator::kShift, 'Z'},
       0x800E0001, 0},
      {0x20000, "Edit|", "&Cut", "^DATA", Accelerator::FromChar('X'), 0x800E0002, 0},
      {0x40000, "Edit|", "&Copy", "^DATA", Accelerator::FromChar('C'), 0x800E0003,
       DefaultCommand::kAppendViewClassName},
      {0x80000, "Edit|", "&Paste", "^DATA", Accelerator::FromChar('V'), 0x800E0004, 0},
      {0x100000, "Edit|", "&Clear", "^DATA", Accelerator{}, 0x800E0005, 0},
      {0x20000, "Edit|", "&Select All", "^DATA", Accelerator::FromChar('A'), 0x800E0008, 0},
      {0x40000, "File|", "&Print", "^PRINT", Accelerator::FromChar('P'), 0x800E0006,
       DefaultCommand::kAppendViewClassName},
      {0x80000, "File|", "&Print Preview", "^PRINT", Accelerator{}, 0x800E0007, 0},
  };
  return kCommands;
}

}  // namespace KEP
