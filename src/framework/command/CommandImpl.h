// KEPCore::CommandImpl, the command object, and the process-wide command registry that gives
// each live command its user-interface id: entry i belongs to id i + 1000; a new command takes the
// lowest empty entry, and a destroyed command empties its entry, so ids are reused. Commands and
// the registry are used on the GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "framework/command/CommandInterfaces.h"
#include "kep/messaging/HandlerTable.h"
#include "kep/string/KEPString.h"
#include "platform/ComObject.h"

namespace KEPCore {

class CommandImpl : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IKEPCommand {
 public:
  HRESULT SetText(const WCHAR* text) override;
  HRESULT SetAccelerator(std::uint32_t packed) override;
  HRESULT SetBitmap(rw::BitmapHandle bitmap) override;
  HRESULT SetGroupTexts(const WCHAR* first, const WCHAR* second) override;
  HRESULT SetSecondText(const WCHAR* text) override;
  HRESULT SetThirdText(const WCHAR* text) override;
  HRESULT GetBitmapAndGroupTexts(rw::BitmapHandle* bitmap, KEP::IOVAString** first,
                                 KEP::IOVAString** second) override;
  HRESULT GetAccelerator(std::uint32_t* packed) override;
  HRESULT GetCommandId(std::int32_t* id) override;

  std::uint32_t HandlerCode() const { return mHandlerCode; }
  void SetHandlerCode(std::uint32_t code) { mHandlerCode = code; }
  IUnknown* Owner() const { return mOwner; }
  void SetOwner(IUnknown* owner);
  IUnknown* GroupObject() const { return mGroupObject; }
  void SetGroupObject(IUnknown* group) { mGroupObject = group; }
  bool GroupIdentityResolved() const { return mGroupIdentityResolved; }
  // The IUnknown of the group object, looked up on first use and kept without a reference; null
  // without a group object.
  IUnknown* GroupIdentity();
  // The owner's IKEPCommandHandler, looked up on first use and kept without a reference; null
  // when there is no owner or it handles no commands.
  IKEPCommandHandler* Handler();
  const KEP::String& Text() const { return mText; }
  const KEP::String& SecondText() const { return mSecondText; }
  const KEP::String& ThirdText() const { return mThirdText; }
  std::uint32_t RegistryIndex() const { return mRegistryIndex; }

  // Clears every pointer to `object` (owner and handler, group object and identity), which is
  // about to die.
  void Forget(IUnknown* object);

 protected:
  // Enters the registry (lowest empty entry, else appended).
  CommandImpl(std::uint32_t handlerCode, IUnknown* owner);
  // Empties the registry entry and tells the command class that the commands changed.
  ~CommandImpl();
  static auto InterfaceMap() { return rw::InterfaceMapOf<CommandImpl, IKEPCommand>(); }

 private:
  KEP::String mSecondText;
  KEP::String mThirdText;
  KEP::String mText;
  KEP::String mFirstGroupText;
  KEP::String mSecondGroupText;
  rw::BitmapHandle mBitmap = 0;
  std::uint32_t mAccelerator = 0;  // packed: key in the high 16 bits, flags in the low 16 bits
  std::uint32_t mHandlerCode;
  IKEPCommandHandler* mHandler = nullptr;
  bool mHandlerResolved = false;
  IUnknown* mOwner;
  IUnknown* mGroupObject = nullptr;
  IUnknown* mGroupIdentity = nullptr;
  bool mGroupIdentityResolved = false;
  std::uint32_t mRegistryIndex = 0;
};

using CommandObject = rw::ComObject<CommandImpl>;

// The live command of a user-interface id, null for any other id.
CommandImpl* CommandOfId(std::uint32_t id);
// True when the id has an entry in the registry (live or empty).
bool IsRegistryId(std::uint32_t id);
// Entries in the registry, live or empty.
std::uint32_t CommandRegistryCount();
// The command made by the command class behind `command`, null for any other implementation.
CommandImpl* AsCommandImpl(IKEPCommand* command);
// Tells every live command that `object` dies: commands it owns lose their owner and handler,
// commands of its group lose their group object. An owner calls this before it dies, so that no
// command calls through a dangling pointer.
void ForgetCommandObject(IUnknown* object);

// The values of a "KEPCOMMAND" resource.
struct CommandResource {
  std::uint16_t bitmapId = 0;
  std::int32_t key = 0;
  std::uint16_t flags = 0;
  KEP::String text;
  KEP::String secondText;
  KEP::String thirdText;
};
// Reads a resource: u16 bitmap id, i8 key (sign-extended), u16 flags, then three NUL-terminated
// UTF-16 (little-endian) texts, packed. Nothing for bytes that end early.
std::optional<CommandResource> ParseCommandResource(std::span<const std::uint8_t> bytes);

// Sends the command class's change notification, when the command class exists.
void NotifyCommandsChanged();

}  // namespace KEPCore
