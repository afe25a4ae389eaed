// What framework code uses to define menu commands: the accelerator value with its display text,
// KEP::Command (a handle that creates a command through the command class and holds it), the
// command list (an owning array of handles with a command group) and the default Edit and File
// commands that every view class may contribute.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/util/Array.h"
#include "framework/command/CommandInterfaces.h"
#include "kep/string/KEPString.h"
#include "platform/ComPtr.h"

struct IBinInStream;
struct IBinOutStream;

namespace KEP {

// An accelerator: flags (bit 0 Ctrl, bit 1 Shift, bit 2 Alt, bit 3 the key is a function-key
// number, bit 4 the key is a virtual-key code) and the key. (0, 0) is none.
struct Accelerator {
  static constexpr std::uint32_t kCtrl = 0x1;
  static constexpr std::uint32_t kShift = 0x2;
  static constexpr std::uint32_t kAlt = 0x4;
  static constexpr std::uint32_t kFunctionKey = 0x8;
  static constexpr std::uint32_t kVirtualKey = 0x10;

  std::uint32_t flags = 0;
  std::uint32_t key = 0;

  // Ctrl and the character, sign-extended from 8 bits.
  static constexpr Accelerator FromChar(char c) {
    return {kCtrl, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)))};
  }
  // From the packed form: key in the high 16 bits, flags in the low 16 bits.
  static constexpr Accelerator FromPacked(std::uint32_t packed) { return {packed & 0xFFFFu, packed >> 16}; }
  constexpr std::uint32_t Packed() const { return (key << 16) | (flags & 0xFFFFu); }

  constexpr bool IsCtrl() const { return (flags & kCtrl) != 0; }
  constexpr bool IsShift() const { return (flags & kShift) != 0; }
  constexpr bool IsAlt() const { return (flags & kAlt) != 0; }
  constexpr bool IsFunctionKey() const { return (flags & kFunctionKey) != 0; }
  constexpr bool IsVirtualKey() const { return (flags & kVirtualKey) != 0; }
  friend constexpr bool operator==(const Accelerator&, const Accelerator&) = default;

  // Two 32-bit values, flags then key; the result of the second call.
  HRESULT Save(IBinOutStream* stream) const;
  HRESULT Load(IBinInStream* stream);
};

// The display text: "Ctrl+", "Shift+", "Alt+" as flagged, then "F" and the number of a function
// key, the name of a known virtual key (End, Home, Left, Up, Right, Down, Delete; others add
// nothing), a letter for keys 1 to 26, or the character of the key's low byte.
String AcceleratorToText(const Accelerator& accelerator);

// Holds one command made through the framework's command class. Without a command class (no
// framework running) the handle is empty and Get() is null.
class Command {
 public:
  // Handler code 0, that text, nothing else.
  explicit Command(const String& text);
  // The command id becomes the handler code and `handler` (may be null) the owner; the four
  // texts (each may be null) are the first and second group texts, the second and the third text.
  Command(std::uint32_t commandId, const String& text, Accelerator accelerator, rw::BitmapHandle bitmap,
          const WCHAR* firstGroupText, const WCHAR* secondGroupText, const WCHAR* secondText,
          const WCHAR* thirdText, IUnknown* handler);
  // From the module's "KEPCOMMAND" resource; empty, as the program carries none.
  Command(std::uint32_t commandId, rw::ModuleHandle module, const WCHAR* resourceName, IUnknown* handler);
  Command(const Command& other) = default;
  Command& operator=(const Command& other) = default;
  virtual ~Command() = default;

  // The kind of handle, for handles that derive from this one; 0 for the plain handle.
  virtual std::int32_t Kind() const { return 0; }
  // Gives `command` the packed accelerator 1 (the Ctrl flag with no key); the command's answer,
  // E_POINTER for a null command.
  virtual HRESULT SetPlaceholderAccelerator(IKEPCommand* command) const;

  IKEPCommand* Get() const { return mCommand.get(); }
  // The creation's result.
  HRESULT Status() const { return mStatus; }

 private:
  rw::ComPtr<IKEPCommand> mCommand;
  HRESULT mStatus = S_OK;
};

// The commands of one owner: handles (deleted with the list) and their command group.
class CommandList {
 public:
  // An empty list with a group made by the command-group class (`group` may be null); without
  // that class the group is null.
  CommandList(const GUID* group, IUnknown* defaultOwner, IUnknown* groupObject);
  CommandList(const CommandList&) = delete;
  CommandList& operator=(const CommandList&) = delete;
  // Deletes the handles, releases the group, and tells the remaining commands that the default
  // owner and the group object are gone (they die with the list's owner).
  ~CommandList();

  // Takes over the handle and adds its command to the group; the group's answer (E_FAIL for an
  // empty handle, which is deleted).
  HRESULT Add(std::unique_ptr<Command> command);

  IKEPCommandGroup* Group() const { return mGroup.get(); }
  std::uint32_t Count() const { return mCommands.Count(); }
  Command* At(std::uint32_t index) const { return mCommands[index]; }

 private:
  rw::ComPtr<IKEPCommandGroup> mGroup;
  utl::IndirectArray<Command> mCommands{0, 0, 8, true, true};
  IUnknown* mDefaultOwner;
  IUnknown* mGroupObject;
};

// The description of one command: its id, three texts, a bitmap and three further values.
struct CommandDescription {
  CommandDescription(std::uint32_t commandId, const String& text, const String& secondText,
                     const String& thirdText, rw::BitmapHandle bitmap, std::uint32_t firstValue,
                     std::uint32_t secondValue, std::uint32_t thirdValue)
      : commandId(commandId),
        text(text),
        secondText(secondText),
        thirdText(thirdText),
        bitmap(bitmap),
        values{firstValue, secondValue, thirdValue} {}

  std::uint32_t commandId;
  String text;
  String secondText;
  String thirdText;
  rw::BitmapHandle bitmap;
  std::uint32_t values[3];
};

// One default command: the feature bit that selects it, its menu path, text, group,
// accelerator, command id and options.
struct DefaultCommand {
  static constexpr std::uint32_t kAppendViewClassName = 0x1;
  static constexpr std::uint32_t kSeparatorAfter = 0x2;

  std::uint32_t featureBit;
  String menuPath;
  String text;
  String group;
  Accelerator accelerator;
  std::uint32_t commandId;
  std::uint32_t options;
};

// The nine default Edit and File commands (Undo, Redo, Cut, Copy, Paste, Clear, Select All,
// Print, Print Preview), built on first use.
std::span<const DefaultCommand> DefaultCommands();

}  // namespace KEP
