// The command class object.
#include "framework/command/CommandClass.h"

#include <new>
#include <vector>

#include "framework/command/CommandImpl.h"
#include "platform/ComPtr.h"
#include "platform/Enumerator.h"

namespace KEPCore {

namespace {

constexpr int kCommandClassOrder = 2;
// Registers CommandClass with RegisterCoreClass at order 2.
RegisterCoreClass<CommandClass> sCommandClass(kCommandClassOrder);

// The process-wide command class, null while none exists.
CommandClass* gCommandClass = nullptr;

// Reported as the last id by GetIdRange; it does not track the registry's current size.
constexpr std::uint32_t kLastCommandId = 4000;

// A command with no group identity, or a null scope, is always in scope. Otherwise the scope must
// answer exactly S_OK, so S_FALSE or an error leaves the command out.
bool InScope(CommandImpl* command, IKEPCommandScope* scope) {
  IUnknown* group = command->GroupIdentity();
  return group == nullptr || scope == nullptr || scope->IncludesGroup(group) == S_OK;
}

// The live commands in scope, in registry order, each held.
std::vector<rw::ComPtr<IKEPCommand>> CommandsInScope(IKEPCommandScope* scope) {
  std::vector<rw::ComPtr<IKEPCommand>> commands;
  // Registry slot i holds id i + kFirstCommandId. Empty slots give null and are skipped, so the
  // result can be shorter than the registry.
  for (std::uint32_t i = 0; i < CommandRegistryCount(); ++i) {
    CommandImpl* command = CommandOfId(i + kFirstCommandId);
    if (command != nullptr && InScope(command, scope)) commands.emplace_back(command);
  }
  return commands;
}

// The member pointer selects which text is handed out. *out is cleared first, so a caller sees
// null on E_INVALIDARG.
HRESULT HandOutText(std::uint32_t id, KEP::IOVAString** out,
                    const KEP::String& (CommandImpl::*text)() const) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CommandImpl* command = CommandOfId(id);
  if (command == nullptr) return E_INVALIDARG;
  *out = (command->*text)().GetInterface();
  return S_OK;
}

}  // namespace

void NotifyCommandsChanged() {
  // Does nothing while no command class exists. It otherwise follows the hold and suspend rules of
  // SendChangeNotification.
  if (gCommandClass != nullptr) gCommandClass->SendChangeNotification();
}

CommandClass::CommandClass()
    : KEPClassObjectBase<IKEPCommandClass>(kClassId, KEP::String(RuntimeTypeName(typeid(CommandClass)))) {
  // The newest instance becomes the process-wide class.
  gCommandClass = this;
}

CommandClass::~CommandClass() {
  // Clears the global only if it still points here, so destroying an older instance does not clear
  // a newer one.
  if (gCommandClass == this) gCommandClass = nullptr;
}

HRESULT CommandClass::MakeCommand(std::uint32_t handlerCode, IUnknown* owner, IKEPCommand** out,
                                  CommandImpl** made) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    // take() gives the creation reference to *out. *made points to the same object without a
    // reference of its own, so callers configure the command through it while their own caller
    // owns it. On bad_alloc, *out stays null.
    CommandObject* command = CommandObject::Create(handlerCode, owner).take();
    *made = command;
    *out = command;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CommandClass::CreateCommand(std::uint32_t handlerCode, const WCHAR* text, std::uint32_t accelerator,
                                    rw::BitmapHandle bitmap, const WCHAR* firstGroupText,
                                    const WCHAR* secondGroupText, const WCHAR* secondText,
                                    const WCHAR* thirdText, IUnknown* owner, IKEPCommand** out) {
  CommandImpl* command = nullptr;
  const HRESULT hr = MakeCommand(handlerCode, owner, out, &command);
  if (FAILED(hr)) return hr;
  // Every piece passed in is applied, including null texts and accelerator 0. The accelerator is
  // in the packed form (key high, flags low).
  command->SetText(text);
  command->SetGroupTexts(firstGroupText, secondGroupText);
  command->SetSecondText(secondText);
  command->SetThirdText(thirdText);
  command->SetBitmap(bitmap);
  command->SetAccelerator(accelerator);
  return S_OK;
}

HRESULT CommandClass::CreateCommandFromResource(std::uint32_t handlerCode, rw::ModuleHandle module,
                                                const WCHAR* name, IUnknown* owner, IKEPCommand** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Each failure returns before a command is made: a null name, a missing resource, or a resource
  // that does not parse creates nothing.
  if (name == nullptr) return E_INVALIDARG;
  const auto bytes = rw::FindModuleResource(module, name, u"KEPCOMMAND");
  if (!bytes) return rw::kResourceNotFound;
  const std::optional<CommandResource> resource = ParseCommandResource(*bytes);
  if (!resource) return E_FAIL;
  CommandImpl* command = nullptr;
  const HRESULT hr = MakeCommand(handlerCode, owner, out, &command);
  if (FAILED(hr)) return hr;
  command->SetBitmap(rw::LoadBitmapResource(module, resource->bitmapId));
  // Builds the same packed form as Accelerator::Packed. For example, key 0x5A with flags 1 gives
  // 0x5A0001. The group texts are not set on this path.
  command->SetAccelerator((static_cast<std::uint32_t>(resource->key) << 16) | resource->flags);
  command->SetText(resource->text.Chars());
  command->SetSecondText(resource->secondText.Chars());
  command->SetThirdText(resource->thirdText.Chars());
  return S_OK;
}

// An unknown id gives S_FALSE rather than an error.
HRESULT CommandClass::IsCommand(std::uint32_t id) { return CommandOfId(id) != nullptr ? S_OK : S_FALSE; }

HRESULT CommandClass::Execute(std::uint32_t id) {
  CommandImpl* command = CommandOfId(id);
  if (command == nullptr) return E_INVALIDARG;
  rw::ComPtr<IKEPCommand> held(command);  // the handler may release the command
  IKEPCommandHandler* handler = command->Handler();
  // Without a handler, the answer is E_NOINTERFACE. Otherwise the handler's own outcome is not
  // reported, and S_OK follows the call.
  if (handler == nullptr) return E_NOINTERFACE;
  handler->ExecuteCommand(command->HandlerCode());
  return S_OK;
}

HRESULT CommandClass::Update(std::uint32_t id, void* state) {
  CommandImpl* command = CommandOfId(id);
  if (command == nullptr) return E_INVALIDARG;
  rw::ComPtr<IKEPCommand> held(command);
  IKEPCommandHandler* handler = command->Handler();
  if (handler == nullptr) return E_NOINTERFACE;
  // The state pointer is passed to the handler untouched. As in Execute, the command is held
  // across the handler call.
  handler->UpdateCommand(command->HandlerCode(), state);
  return S_OK;
}

HRESULT CommandClass::GetText(std::uint32_t id, KEP::IOVAString** text) {
  // GetText returns the third text, while GetAltText returns the second text.
  return HandOutText(id, text, &CommandImpl::ThirdText);
}

HRESULT CommandClass::GetAltText(std::uint32_t id, KEP::IOVAString** text) {
  return HandOutText(id, text, &CommandImpl::SecondText);
}

HRESULT CommandClass::EnumCommands(IKEPCommandScope* scope, IKEPEnumCommand** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    // The held vector keeps every listed command alive until the enumerator has been built from
    // the raw pointers.
    const std::vector<rw::ComPtr<IKEPCommand>> held = CommandsInScope(scope);
    std::vector<IKEPCommand*> commands;
    commands.reserve(held.size());
    for (const rw::ComPtr<IKEPCommand>& command : held) commands.push_back(command.get());
    *out = rw::ComEnum<IKEPEnumCommand, IKEPCommand*>::Create(commands).take();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CommandClass::GetCommand(std::uint32_t id, IKEPCommand** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // An id outside the registry gives E_INVALIDARG. An empty slot inside it gives S_OK with *out
  // null, so callers must check the pointer.
  if (!IsRegistryId(id)) return E_INVALIDARG;
  if (CommandImpl* command = CommandOfId(id)) {
    // Adds the reference that the caller receives through *out.
    command->AddRef();
    *out = command;
  }
  return S_OK;
}

HRESULT CommandClass::ListCommands(IKEPCommandScope* scope, IKEPCommandSink* sink) {
  if (sink == nullptr) return E_POINTER;
  for (const rw::ComPtr<IKEPCommand>& command : CommandsInScope(scope)) {
    const KEP::String& text = static_cast<CommandImpl*>(command.get())->Text();
    // Commands with empty text are not passed to the sink. A null scope lists every live command.
    if (text.Len() == 0) continue;
    // AdoptRef wraps the pointer from GetInterface without adding a reference.
    rw::ComPtr<KEP::IOVAString> shared(rw::AdoptRef(text.GetInterface()));
    sink->OnCommand(shared.get(), command.get());
  }
  return S_OK;
}

HRESULT CommandClass::GetIdRange(std::uint32_t* first, std::uint32_t* last) {
  if (first == nullptr || last == nullptr) return E_POINTER;
  *first = kFirstCommandId;
  *last = kLastCommandId;
  return S_OK;
}

HRESULT CommandClass::GetHandlerCode(std::uint32_t id, std::uint32_t* code) {
  if (code == nullptr) return E_POINTER;
  *code = 0;
  if (!IsRegistryId(id)) return E_INVALIDARG;
  // An empty slot leaves the code at 0 with S_OK, while an id outside the registry gives
  // E_INVALIDARG.
  if (CommandImpl* command = CommandOfId(id)) *code = command->HandlerCode();
  return S_OK;
}

HRESULT CommandClass::HoldNotifications() {
  // Holds nest. For example, after two holds the first release leaves the count at 1 and nothing
  // fires; the second release brings it to 0 and fires.
  ++mHoldCount;
  return S_OK;
}

HRESULT CommandClass::ReleaseNotifications() {
  // A release without a matching hold is refused.
  if (mHoldCount == 0) return E_FAIL;
  --mHoldCount;
  // Every release asks for a notification. It only fires once the count is back to 0, and it fires
  // whether or not anything changed.
  SendChangeNotification();
  return S_OK;
}

void CommandClass::SendChangeNotification() {
  // Suppressed requests are not recorded. A change made during a hold or suspension is only
  // reported by a later call that is not suppressed.
  if (mHoldCount != 0 || SuspendCount() > 0) return;
  Fire(kEventCommandsChanged, 0);
}

}  // namespace KEPCore
