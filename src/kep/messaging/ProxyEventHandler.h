// KEP::ProxyEventHandler: a component that receives commands, observer notifications and
// messages on behalf of an owner and passes them to the owner's handler table. The owner (a
// KEP::ProxyOwner) binds one proxy, holding it; the proxy knows its owner without a reference,
// and each side forgets the other when it goes.
#pragma once

#include <cstdint>

#include "kep/messaging/HandlerTable.h"
#include "kep/messaging/MessageHandler.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace KEP {

class ProxyOwner;

class ProxyEventHandlerBase : public IKEPCommandHandler, public IObserver, public MessageHandler {
 public:
  // The owner's DispatchCommand; 1 (no handler) without an owner.
  std::int32_t ExecuteCommand(std::uint32_t id) override;
  // The owner's DispatchCommandUpdate; 1 (no handler) without an owner.
  std::int32_t UpdateCommand(std::uint32_t id, void* state) override;
  // Subscribes this proxy to the subject for the owner's observer-event entries; S_OK.
  HRESULT OnAttach(ISubject* subject) override;
  // The owner's DispatchObserverEvent; ignored without an owner. S_OK.
  HRESULT OnNotify(ISubject* source, std::uint32_t event, std::int32_t cookie, std::int64_t param) override;
  // 0 when the message is not for this handler; 1 when the owner's table handled it; otherwise
  // the answer of the children.
  std::int32_t HandleMessage(IMessage* message) override;

  ProxyOwner* Owner() const { return mOwner; }

 protected:
  ProxyEventHandlerBase() = default;
  // Unbinds from the owner, when there is one.
  ~ProxyEventHandlerBase() override;

 private:
  friend class ProxyOwner;
  ProxyOwner* mOwner = nullptr;
};

class ProxyEventHandler final : public ProxyEventHandlerBase {
 public:
  // A new proxy with one reference. With a parent object, the proxy becomes a child of the
  // parent's IMessageHandler (a parent without one is reported and ignored).
  static rw::AlreadyAddRefed<ProxyEventHandler> Create(IUnknown* parent = nullptr);

  // Answers IMessageHandler (the identity, also for IUnknown), IKEPCommandHandler and IObserver.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // The last Release destroys the proxy.
  ULONG Release() override;

 private:
  explicit ProxyEventHandler(IUnknown* parent);
  ~ProxyEventHandler() override = default;

  rw::detail::RefCounter<rw::MultiThreadModel> mRefCount;
};

// An owner with a handler table and a message sender that keeps one bound proxy.
class ProxyOwner : public EventHandlerBase, public MessageSender {
 public:
  // Unbinds the proxy bound before, holds the new one (through its IObserver), becomes its owner
  // (taking it from any other owner) and takes the proxy's target as this sender's target (with
  // a reference). Null unbinds; binding the bound proxy again changes nothing.
  void BindProxy(ProxyEventHandlerBase* proxy);
  // Clears the bound proxy's owner, releases it and forgets it.
  void UnbindProxy();
  ProxyEventHandlerBase* BoundProxy() const { return mProxy; }

 protected:
  ProxyOwner() = default;
  ProxyOwner(const ProxyOwner&) = delete;
  ProxyOwner& operator=(const ProxyOwner&) = delete;
  ~ProxyOwner() override { UnbindProxy(); }

 private:
  friend class ProxyEventHandlerBase;
  ProxyEventHandlerBase* mProxy = nullptr;
};

}  // namespace KEP
