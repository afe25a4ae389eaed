// The interfaces of commands: a command (IKEPCommand), a group of commands of one owner
// (IKEPCommandGroup) and the class objects that make them (IKEPCommandClass 0x80000013,
// IKEPCommandGroupClass 0x80000014), the enumerator over commands and the two callbacks of the
// command listings (a scope and a sink).
#pragma once

#include <cstdint>

#include "kep/framework/ClassObject.h"
#include "kep/string/IOVAString.h"
#include "platform/Com.h"
#include "platform/Resources.h"

inline constexpr KEPId kCommandClassId = 0x80000013u;
inline constexpr KEPId kCommandGroupClassId = 0x80000014u;
// Fired on the command class's subject when the set of commands changed (no parameter).
inline constexpr std::uint32_t kEventCommandsChanged = 0x08008001u;
// Command user-interface ids start here.
inline constexpr std::uint32_t kFirstCommandId = 1000;

// Accelerators travel packed: key in the high 16 bits, flags in the low 16 bits. Every operation
// answers S_OK (E_POINTER for a null out where one is required).
struct IKEPCommand : IUnknown {
  // {5EDAA8E4-2B3F-4522-8761-A2B3A7C1064D}
  static constexpr IID kIid{0x5EDAA8E4, 0x2B3F, 0x4522, {0x87, 0x61, 0xA2, 0xB3, 0xA7, 0xC1, 0x06, 0x4D}};
  // The text the menus use. Null gives the empty text, here and in the other text setters.
  virtual HRESULT SetText(const WCHAR* text) = 0;
  virtual HRESULT SetAccelerator(std::uint32_t packed) = 0;
  virtual HRESULT SetBitmap(rw::BitmapHandle bitmap) = 0;
  virtual HRESULT SetGroupTexts(const WCHAR* first, const WCHAR* second) = 0;
  virtual HRESULT SetSecondText(const WCHAR* text) = 0;
  virtual HRESULT SetThirdText(const WCHAR* text) = 0;
  // Each out may be null; the texts come with one new reference each.
  virtual HRESULT GetBitmapAndGroupTexts(rw::BitmapHandle* bitmap, KEP::IOVAString** first,
                                         KEP::IOVAString** second) = 0;
  virtual HRESULT GetAccelerator(std::uint32_t* packed) = 0;
  // The user-interface id: the registry index + 1000, taken to 16 bits.
  virtual HRESULT GetCommandId(std::int32_t* id) = 0;

 protected:
  ~IKEPCommand() = default;
};

struct IKEPCommandGroup : IUnknown {
  // {6BEF6EB8-8D27-4948-B1BD-48334E440096}
  static constexpr IID kIid{0x6BEF6EB8, 0x8D27, 0x4948, {0xB1, 0xBD, 0x48, 0x33, 0x4E, 0x44, 0x00, 0x96}};
  // Holds the command. A command without owner gets the group's default owner, one whose group
  // identity is not resolved yet gets the group's object, and a handler code below 0x10000
  // becomes (group id << 16) | code. E_FAIL when the group holds it already (nothing changes);
  // E_INVALIDARG for null or a command not made by the command class.
  virtual HRESULT AddCommand(IKEPCommand* command) = 0;
  // Releases the command; one the group does not hold is reported. S_OK.
  virtual HRESULT RemoveCommand(IKEPCommand* command) = 0;

 protected:
  ~IKEPCommandGroup() = default;
};

struct IKEPCommandGroupClass : IKEPClassObject {
  // {DAABCCD8-B7B1-4E3B-93D0-69C62E794708}
  static constexpr IID kIid{0xDAABCCD8, 0xB7B1, 0x4E3B, {0x93, 0xD0, 0x69, 0xC6, 0x2E, 0x79, 0x47, 0x08}};
  // A new group, one reference in out. `group` (may be null: group id 0) names the group by a
  // GUID whose dynamic id becomes the group id; neither object is held.
  virtual HRESULT CreateGroup(const GUID* group, IUnknown* defaultOwner, IUnknown* groupObject,
                              IKEPCommandGroup** out) = 0;

 protected:
  ~IKEPCommandGroupClass() = default;
};

struct IKEPEnumCommand : IUnknown {
  // {C7835537-A722-4AFB-B03A-0052378A6776}
  static constexpr IID kIid{0xC7835537, 0xA722, 0x4AFB, {0xB0, 0x3A, 0x00, 0x52, 0x37, 0x8A, 0x67, 0x76}};
  virtual HRESULT Next(ULONG count, IKEPCommand** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IKEPEnumCommand** out) = 0;

 protected:
  ~IKEPEnumCommand() = default;
};

// Limits a command listing to the commands of some groups.
struct IKEPCommandScope : IUnknown {
  // {8F3C2A71-4D6E-4B0A-9C15-7E2D9B4A6C03}
  static constexpr IID kIid{0x8F3C2A71, 0x4D6E, 0x4B0A, {0x9C, 0x15, 0x7E, 0x2D, 0x9B, 0x4A, 0x6C, 0x03}};
  // Not called by the command class.
  virtual HRESULT Reserved() = 0;
  // S_OK when the commands of the group (named by its object's IUnknown) are in scope.
  virtual HRESULT IncludesGroup(IUnknown* group) = 0;

 protected:
  ~IKEPCommandScope() = default;
};

// Receives the commands of a listing.
struct IKEPCommandSink : IUnknown {
  // {1B7E5D90-6A2C-4F48-8E3D-0C59A1F2B7E4}
  static constexpr IID kIid{0x1B7E5D90, 0x6A2C, 0x4F48, {0x8E, 0x3D, 0x0C, 0x59, 0xA1, 0xF2, 0xB7, 0xE4}};
  virtual HRESULT OnCommand(KEP::IOVAString* text, IKEPCommand* command) = 0;

 protected:
  ~IKEPCommandSink() = default;
};

// The process-wide command registry's class object. "id" is a user-interface id.
struct IKEPCommandClass : IKEPClassObject {
  // {A013A08C-A025-48FD-A584-EC42F4F4C927}
  static constexpr IID kIid{0xA013A08C, 0xA025, 0x48FD, {0xA5, 0x84, 0xEC, 0x42, 0xF4, 0xF4, 0xC9, 0x27}};
  // A new command from the values (texts may be null), one reference in out. `owner` handles it
  // and is not held: an owner calls KEPCore::ForgetCommandObject before it dies.
  virtual HRESULT CreateCommand(std::uint32_t handlerCode, const WCHAR* text, std::uint32_t accelerator,
                                rw::BitmapHandle bitmap, const WCHAR* firstGroupText,
                                const WCHAR* secondGroupText, const WCHAR* secondText, const WCHAR* thirdText,
                                IUnknown* owner, IKEPCommand** out) = 0;
  // A new command from the module's "KEPCOMMAND" resource of that name. The program carries no
  // such resources: rw::kResourceNotFound, nothing made. E_FAIL for a malformed resource.
  virtual HRESULT CreateCommandFromResource(std::uint32_t handlerCode, rw::ModuleHandle module,
                                            const WCHAR* name, IUnknown* owner, IKEPCommand** out) = 0;
  // S_OK when the id names a live command, else S_FALSE.
  virtual HRESULT IsCommand(std::uint32_t id) = 0;
  // Runs the command through its owner's IKEPCommandHandler with the handler code; S_OK.
  // E_INVALIDARG when the id names no live command; E_NOINTERFACE when the command has no owner
  // or the owner handles no commands.
  virtual HRESULT Execute(std::uint32_t id) = 0;
  // Updates the command through its owner's handler with the state; errors as Execute.
  virtual HRESULT Update(std::uint32_t id, void* state) = 0;
  // The third text, one new reference; E_INVALIDARG (and null) for an id of no live command.
  virtual HRESULT GetText(std::uint32_t id, KEP::IOVAString** text) = 0;
  // The second text, as GetText.
  virtual HRESULT GetAltText(std::uint32_t id, KEP::IOVAString** text) = 0;
  // An enumerator over a snapshot of the live commands in scope (null: all).
  virtual HRESULT EnumCommands(IKEPCommandScope* scope, IKEPEnumCommand** out) = 0;
  // The command with a reference; null for an empty entry (S_OK); E_INVALIDARG outside the
  // registry.
  virtual HRESULT GetCommand(std::uint32_t id, IKEPCommand** out) = 0;
  // Hands every live command in scope with a non-empty command text to the sink; S_OK.
  virtual HRESULT ListCommands(IKEPCommandScope* scope, IKEPCommandSink* sink) = 0;
  // 1000 and 4000.
  virtual HRESULT GetIdRange(std::uint32_t* first, std::uint32_t* last) = 0;
  // The handler code; 0 for an empty entry (S_OK); 0 and E_INVALIDARG outside the registry.
  virtual HRESULT GetHandlerCode(std::uint32_t id, std::uint32_t* code) = 0;
  virtual std::uint32_t DivideBy4(std::uint32_t value) = 0;
  virtual std::uint32_t MultiplyBy4(std::uint32_t value) = 0;
  // Holds back the change notification until the matching release; S_OK.
  virtual HRESULT HoldNotifications() = 0;
  // E_FAIL without a matching hold; otherwise S_OK after sending the change notification (which
  // fires only when no hold is left).
  virtual HRESULT ReleaseNotifications() = 0;

 protected:
  ~IKEPCommandClass() = default;
};

namespace KEPCore {

// Something done with one command, for code that walks commands. An abstract base: the walker
// calls Run for each command it visits.
class CommandAction {
 public:
  CommandAction() = default;
  CommandAction(const CommandAction&) = delete;
  CommandAction& operator=(const CommandAction&) = delete;
  virtual ~CommandAction() = default;

  // Does the action with the command; the walker decides what the result means.
  virtual HRESULT Run(IKEPCommand* command) = 0;
};

}  // namespace KEPCore
