// Commands and the command registry.
#include "framework/command/CommandImpl.h"

#include <string>

#include "base/util/Array.h"
#include "platform/ComPtr.h"

namespace KEPCore {

namespace {

// Commands delete themselves with their last Release: the registry never deletes one.
struct NotOwned {
  // Destroy does nothing, so emptying or dropping an entry never deletes a command.
  static void Destroy(CommandImpl*) {}
};
using CommandRegistry = utl::IndirectArray<CommandImpl, NotOwned>;

// Entry i holds the command of id i + 1000; empty entries are null. Never destroyed, so that a
// command released by another static's destructor at exit still finds it.
CommandRegistry& Registry() {
  static CommandRegistry* sRegistry = new CommandRegistry(32, 0, 16, false, true);
  return *sRegistry;
}

// A null pointer maps to the empty string, which the text setters rely on.
KEP::String TextOf(const WCHAR* text) { return text != nullptr ? KEP::String(text) : KEP::String(); }

void HandOut(const KEP::String& text, KEP::IOVAString** out) {
  // A null out is skipped, so callers can ask for only some of the texts.
  if (out != nullptr) *out = text.GetInterface();
}

}  // namespace

CommandImpl::CommandImpl(std::uint32_t handlerCode, IUnknown* owner)
    : mHandlerCode(handlerCode), mOwner(owner) {
  CommandRegistry& registry = Registry();
  // The index read back fixes the command's id for its lifetime; for example, index 5 gives id
  // 1005.
  registry.AddToFreeSlot(this);
  mRegistryIndex = registry.IndexOf(this);
}

CommandImpl::~CommandImpl() {
  CommandRegistry& registry = Registry();
  // The entry is cleared only while it still points at this command, so any other command in that
  // entry is left untouched.
  if (mRegistryIndex < registry.Count() && registry[mRegistryIndex] == this) {
    registry.ElementAt(mRegistryIndex) = nullptr;
  }
  // The notification goes out after the entry is emptied, so observers see the command as gone.
  NotifyCommandsChanged();
}

HRESULT CommandImpl::SetText(const WCHAR* text) {
  mText = TextOf(text);
  return S_OK;
}

HRESULT CommandImpl::SetAccelerator(std::uint32_t packed) {
  mAccelerator = packed;
  return S_OK;
}

HRESULT CommandImpl::SetBitmap(rw::BitmapHandle bitmap) {
  mBitmap = bitmap;
  return S_OK;
}

HRESULT CommandImpl::SetGroupTexts(const WCHAR* first, const WCHAR* second) {
  mFirstGroupText = TextOf(first);
  mSecondGroupText = TextOf(second);
  return S_OK;
}

HRESULT CommandImpl::SetSecondText(const WCHAR* text) {
  mSecondText = TextOf(text);
  return S_OK;
}

HRESULT CommandImpl::SetThirdText(const WCHAR* text) {
  mThirdText = TextOf(text);
  return S_OK;
}

HRESULT CommandImpl::GetBitmapAndGroupTexts(rw::BitmapHandle* bitmap, KEP::IOVAString** first,
                                            KEP::IOVAString** second) {
  if (bitmap != nullptr) *bitmap = mBitmap;
  HandOut(mFirstGroupText, first);
  HandOut(mSecondGroupText, second);
  return S_OK;
}

HRESULT CommandImpl::GetAccelerator(std::uint32_t* packed) {
  if (packed == nullptr) return E_POINTER;
  *packed = mAccelerator;
  return S_OK;
}

HRESULT CommandImpl::GetCommandId(std::int32_t* id) {
  if (id == nullptr) return E_POINTER;
  *id = static_cast<std::uint16_t>(mRegistryIndex + kFirstCommandId);
  return S_OK;
}

void CommandImpl::SetOwner(IUnknown* owner) {
  mOwner = owner;
  // A change of owner drops the cached handler, so the next Handler() call queries the new owner.
  mHandler = nullptr;
  mHandlerResolved = false;
}

IUnknown* CommandImpl::GroupIdentity() {
  // After the first call the result is cached, null included; Forget clears the flag when the
  // group object dies.
  if (mGroupIdentityResolved) return mGroupIdentity;
  mGroupIdentityResolved = true;
  mGroupIdentity = nullptr;
  if (mGroupObject == nullptr) return nullptr;
  rw::ComPtr<IUnknown> identity;
  if (SUCCEEDED(mGroupObject->QueryInterface(IID_IUnknown, rw::GetterAddRefs(identity)))) {
    // The ComPtr releases its reference when it goes out of scope, so this pointer stays valid
    // only while the group object lives.
    mGroupIdentity = identity.get();  // kept without a reference, as the group object is
  }
  return mGroupIdentity;
}

IKEPCommandHandler* CommandImpl::Handler() {
  // A failed lookup is not cached, so later calls query the owner again.
  if (mHandlerResolved) return mHandler;
  if (mOwner == nullptr) return nullptr;
  rw::ComPtr<IKEPCommandHandler> handler;
  if (FAILED(mOwner->QueryInterface(IKEPCommandHandler::kIid, rw::GetterAddRefs(handler)))) return nullptr;
  mHandler = handler.get();  // kept without a reference, as the owner is
  mHandlerResolved = true;
  return mHandler;
}

void CommandImpl::Forget(IUnknown* object) {
  if (object == nullptr) return;
  // Matching the handler as well as the owner also catches an object that is passed in by its
  // handler interface pointer.
  if (mOwner == object || (mHandler != nullptr && static_cast<IUnknown*>(mHandler) == object))
    SetOwner(nullptr);
  // Clearing the resolved flag lets a later AddCommand give the command a new group object.
  if (mGroupObject == object || (mGroupIdentity != nullptr && mGroupIdentity == object)) {
    mGroupObject = nullptr;
    mGroupIdentity = nullptr;
    mGroupIdentityResolved = false;
  }
}

CommandImpl* CommandOfId(std::uint32_t id) {
  if (!IsRegistryId(id)) return nullptr;
  // An empty entry yields null, so only live commands come back; for example, id 1003 reads entry
  // 3.
  return static_cast<CommandImpl*>(Registry().GetAt(id - kFirstCommandId));
}

bool IsRegistryId(std::uint32_t id) {
  // The lower bound is checked first, so the subtraction cannot wrap for ids below 1000.
  return id >= kFirstCommandId && id - kFirstCommandId < Registry().Count();
}

std::uint32_t CommandRegistryCount() { return Registry().Count(); }

CommandImpl* AsCommandImpl(IKEPCommand* command) { return dynamic_cast<CommandImpl*>(command); }

void ForgetCommandObject(IUnknown* object) {
  CommandRegistry& registry = Registry();
  for (std::uint32_t i = 0; i < registry.Count(); ++i) {
    // Empty entries are skipped.
    if (CommandImpl* command = registry[i]) command->Forget(object);
  }
}

namespace {

// Reads NUL-terminated UTF-16 text at `*at`, moving past the terminator; false when the bytes
// end first.
bool ReadText(std::span<const std::uint8_t> bytes, std::size_t* at, KEP::String* text) {
  std::u16string units;
  // The loop reads only complete byte pairs, so an odd trailing byte is ignored; when the bytes
  // run out, it returns false and leaves *at unchanged.
  for (std::size_t i = *at; i + 1 < bytes.size(); i += 2) {
    // The low byte comes first: bytes 0x41 0x00 give the unit 0x0041.
    const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) {
      *text = KEP::String(units.c_str());
      *at = i + 2;
      return true;
    }
    units.push_back(unit);
  }
  return false;
}

}  // namespace

std::optional<CommandResource> ParseCommandResource(std::span<const std::uint8_t> bytes) {
  // Two bytes of bitmap id, one byte of key and two bytes of flags.
  constexpr std::size_t kFixedPart = 5;
  if (bytes.size() < kFixedPart) return std::nullopt;
  CommandResource resource;
  resource.bitmapId = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  // The int8_t cast sign-extends into the 32-bit key: byte 0xFF becomes -1.
  resource.key = static_cast<std::int8_t>(bytes[2]);
  resource.flags = static_cast<std::uint16_t>(bytes[3] | (bytes[4] << 8));
  std::size_t at = kFixedPart;
  // Each text starts right after the previous terminator; if any terminator is missing, the whole
  // resource is dropped.
  if (!ReadText(bytes, &at, &resource.text) || !ReadText(bytes, &at, &resource.secondText) ||
      !ReadText(bytes, &at, &resource.thirdText)) {
    return std::nullopt;
  }
  return resource;
}

}  // namespace KEPCore
