// Command groups and their class object.
#include "framework/command/CommandGroup.h"

#include <new>

#include "framework/command/CommandImpl.h"
#include "kep/core/DynamicIdFactory.h"
#include "kep/framework/Framework.h"
#include "platform/Assert.h"

namespace KEPCore {

namespace {

constexpr int kCommandGroupClassOrder = 1;
// Creates the static registrar for CommandGroupClass at start-up, with order value 1.
RegisterCoreClass<CommandGroupClass> sCommandGroupClass(kCommandGroupClassOrder);

}  // namespace

HRESULT CommandGroupImpl::AddCommand(IKEPCommand* command) {
  // The dynamic cast rejects commands from any other implementation, so a foreign command gets
  // E_INVALIDARG and is never held.
  CommandImpl* impl = command != nullptr ? AsCommandImpl(command) : nullptr;
  if (impl == nullptr) return E_INVALIDARG;
  // A duplicate add fails before anything changes, so the owner, group object and handler code are
  // not applied a second time.
  if (mCommands.IndexOf(command) != utl::kNotFound) return E_FAIL;
  if (!mCommands.Add(command)) return E_OUTOFMEMORY;
  if (impl->Owner() == nullptr) impl->SetOwner(mDefaultOwner);
  if (!impl->GroupIdentityResolved()) impl->SetGroupObject(mGroupObject);
  // A code at or above 0x10000 already carries a group id and is left alone; for example, group id
  // 3 and code 0x25 give 0x30025.
  if (impl->HandlerCode() < 0x10000u) {
    impl->SetHandlerCode((static_cast<std::uint32_t>(mGroupId) << 16) | impl->HandlerCode());
  }
  return S_OK;
}

HRESULT CommandGroupImpl::RemoveCommand(IKEPCommand* command) {
  const std::uint32_t index = command != nullptr ? mCommands.IndexOf(command) : utl::kNotFound;
  // A command the group does not hold is reported through the assert but still answers S_OK, and
  // nothing is removed.
  if (!RW_ASSERT_MSG(index != utl::kNotFound, "mCommands.DetachIPtr(command)")) return S_OK;
  mCommands.RemoveAt(index);
  return S_OK;
}

CommandGroupClass::CommandGroupClass()
    : KEPClassObjectBase<IKEPCommandGroupClass>(kClassId,
                                                KEP::String(RuntimeTypeName(typeid(CommandGroupClass)))) {}

HRESULT CommandGroupClass::CreateGroup(const GUID* group, IUnknown* defaultOwner, IUnknown* groupObject,
                                       IKEPCommandGroup** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::uint16_t groupId = 0;
  // Without a GUID the group id stays 0; a GUID that gets no dynamic id fails the whole call, and
  // no group is made.
  if (group != nullptr && FAILED(DynamicIdFactoryAccessor::Get()->IdForGuid(group, &groupId))) return E_FAIL;
  return rw::CreateComObjectInto<CommandGroupImpl>(out, groupId, defaultOwner, groupObject);
}

}  // namespace KEPCore
