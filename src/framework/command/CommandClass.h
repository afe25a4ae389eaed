// KEPCore::CommandClass: the one class object of commands (class id 0x80000013), created when the
// core classes are registered. It creates commands, finds them by user-interface id, runs and
// updates them through their owners' handlers, lists them for menu building and tells its
// observers (event kEventCommandsChanged on its ISubject) when commands went away.
#pragma once

#include <cstdint>

#include "framework/command/CommandInterfaces.h"
#include "kep/events/Subject.h"
#include "kep/framework/Framework.h"

namespace KEPCore {

class CommandImpl;

class CommandClass : public KEPClassObjectBase<IKEPCommandClass>, public KEP::Subject {
 public:
  static constexpr KEPId kClassId = kCommandClassId;

  HRESULT CreateCommand(std::uint32_t handlerCode, const WCHAR* text, std::uint32_t accelerator,
                        rw::BitmapHandle bitmap, const WCHAR* firstGroupText, const WCHAR* secondGroupText,
                        const WCHAR* secondText, const WCHAR* thirdText, IUnknown* owner,
                        IKEPCommand** out) override;
  HRESULT CreateCommandFromResource(std::uint32_t handlerCode, rw::ModuleHandle module, const WCHAR* name,
                                    IUnknown* owner, IKEPCommand** out) override;
  HRESULT IsCommand(std::uint32_t id) override;
  HRESULT Execute(std::uint32_t id) override;
  HRESULT Update(std::uint32_t id, void* state) override;
  HRESULT GetText(std::uint32_t id, KEP::IOVAString** text) override;
  HRESULT GetAltText(std::uint32_t id, KEP::IOVAString** text) override;
  HRESULT EnumCommands(IKEPCommandScope* scope, IKEPEnumCommand** out) override;
  HRESULT GetCommand(std::uint32_t id, IKEPCommand** out) override;
  HRESULT ListCommands(IKEPCommandScope* scope, IKEPCommandSink* sink) override;
  HRESULT GetIdRange(std::uint32_t* first, std::uint32_t* last) override;
  HRESULT GetHandlerCode(std::uint32_t id, std::uint32_t* code) override;
  std::uint32_t DivideBy4(std::uint32_t value) override { return value >> 2; }
  std::uint32_t MultiplyBy4(std::uint32_t value) override { return value * 4; }
  HRESULT HoldNotifications() override;
  HRESULT ReleaseNotifications() override;

  // Fires kEventCommandsChanged unless notifications are held or the subject is suspended.
  void SendChangeNotification();

 protected:
  // Publishes this object as the process-wide command class.
  CommandClass();
  // Withdraws it; the subject part leaves the event map.
  ~CommandClass() override;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<CommandClass, IKEPCommandClass, ISubject, IKEPClassObject>();
  }

 private:
  // Makes a command, enters it in the registry and hands it out with one reference.
  HRESULT MakeCommand(std::uint32_t handlerCode, IUnknown* owner, IKEPCommand** out, CommandImpl** made);

  std::int32_t mHoldCount = 0;
};

}  // namespace KEPCore

using CommandClassAccessor =
    KEPCore::CachedAccessor<IKEPCommandClass,
                            &KEPCore::LookupFactoryClass<IKEPCommandClass, kCommandClassId>>;
