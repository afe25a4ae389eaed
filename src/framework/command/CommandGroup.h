// Command groups: the commands of one owner (a document class or a view class), whose handler
// codes carry the group's dynamic id; and the class object that makes groups (0x80000014).
#pragma once

#include <cstdint>

#include "base/util/COMArray.h"
#include "framework/command/CommandInterfaces.h"
#include "kep/framework/Framework.h"
#include "platform/ComObject.h"

namespace KEPCore {

class CommandGroupImpl : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IKEPCommandGroup {
 public:
  HRESULT AddCommand(IKEPCommand* command) override;
  HRESULT RemoveCommand(IKEPCommand* command) override;

  std::uint16_t GroupId() const { return mGroupId; }
  std::uint32_t CommandCount() const { return mCommands.Count(); }

 protected:
  CommandGroupImpl(std::uint16_t groupId, IUnknown* defaultOwner, IUnknown* groupObject)
      : mGroupId(groupId), mDefaultOwner(defaultOwner), mGroupObject(groupObject) {}
  // Releases every command it holds.
  ~CommandGroupImpl() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<CommandGroupImpl, IKEPCommandGroup>(); }

 private:
  std::uint16_t mGroupId;
  utl::InterfaceArray<IKEPCommand> mCommands{32, 0, 0, true, true};
  IUnknown* mDefaultOwner;
  IUnknown* mGroupObject;
};

class CommandGroupClass : public KEPClassObjectBase<IKEPCommandGroupClass> {
 public:
  static constexpr KEPId kClassId = kCommandGroupClassId;

  // The group id is the dynamic id of `group` (0 without one); E_FAIL when no dynamic id can be
  // had for it. E_POINTER for a null out.
  HRESULT CreateGroup(const GUID* group, IUnknown* defaultOwner, IUnknown* groupObject,
                      IKEPCommandGroup** out) override;

 protected:
  CommandGroupClass();
  ~CommandGroupClass() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<CommandGroupClass, IKEPCommandGroupClass, IKEPClassObject>();
  }
};

}  // namespace KEPCore

using CommandGroupClassAccessor =
    KEPCore::CachedAccessor<IKEPCommandGroupClass,
                            &KEPCore::LookupFactoryClass<IKEPCommandGroupClass, kCommandGroupClassId>>;
