// Proxy event handlers and their binding to an owner.
#include "kep/messaging/ProxyEventHandler.h"

#include "platform/Assert.h"

namespace KEP {

ProxyEventHandlerBase::~ProxyEventHandlerBase() {
  // The bound owner holds a reference, so this happens only to a proxy whose count was broken;
  // the owner forgets it without releasing it again.
  if (mOwner != nullptr) {
    mOwner->mProxy = nullptr;
    mOwner = nullptr;
  }
}

std::int32_t ProxyEventHandlerBase::ExecuteCommand(std::uint32_t id) {
  return mOwner != nullptr ? HandlerTable::DispatchCommand(mOwner, id) : 1;
}

std::int32_t ProxyEventHandlerBase::UpdateCommand(std::uint32_t id, void* state) {
  return mOwner != nullptr ? HandlerTable::DispatchCommandUpdate(mOwner, id, state) : 1;
}

HRESULT ProxyEventHandlerBase::OnAttach(ISubject* subject) {
  if (mOwner == nullptr) return S_OK;
  return RegisterHandlerTable(mOwner, this, subject);
}

HRESULT ProxyEventHandlerBase::OnNotify(ISubject* source, std::uint32_t event, std::int32_t cookie,
                                        std::int64_t param) {
  if (mOwner != nullptr) HandlerTable::DispatchObserverEvent(mOwner, source, event, cookie, param);
  return S_OK;
}

std::int32_t ProxyEventHandlerBase::HandleMessage(IMessage* message) {
  if (!AcceptsMessage(message)) return 0;
  if (mOwner != nullptr && HandlerTable::DispatchMessage(mOwner, message) == 1) return 1;
  return MessageHandler::HandleMessage(message);
}

rw::AlreadyAddRefed<ProxyEventHandler> ProxyEventHandler::Create(IUnknown* parent) {
  auto* proxy = new ProxyEventHandler(parent);
  proxy->AddRef();
  return rw::AlreadyAddRefed<ProxyEventHandler>(proxy);
}

ProxyEventHandler::ProxyEventHandler(IUnknown* parent) {
  if (parent == nullptr) return;
  rw::ComPtr<IMessageHandler> parentHandler;
  parent->QueryInterface(IMessageHandler::kIid, rw::GetterAddRefs(parentHandler));
  if (!RW_ASSERT_MSG(parentHandler, "the parent of a proxy event handler answers IMessageHandler")) return;
  // The parent's reference keeps this proxy alive from here on; Create adds the caller's.
  parentHandler->AddHandler(this);
}

HRESULT ProxyEventHandler::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IUnknown* found = nullptr;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IMessageHandler::kIid)) {
    found = static_cast<IMessageHandler*>(this);
  } else if (IsEqualGUID(riid, IKEPCommandHandler::kIid)) {
    found = static_cast<IKEPCommandHandler*>(this);
  } else if (IsEqualGUID(riid, IObserver::kIid)) {
    found = static_cast<IObserver*>(this);
  }
  if (found == nullptr) return E_NOINTERFACE;
  found->AddRef();
  *ppv = found;
  return S_OK;
}

ULONG ProxyEventHandler::AddRef() { return mRefCount.Increment(); }

ULONG ProxyEventHandler::Release() {
  const rw::detail::ReleaseResult result = mRefCount.Decrement();
  if (result.destroy) delete this;
  return result.count;
}

void ProxyOwner::BindProxy(ProxyEventHandlerBase* proxy) {
  if (proxy != nullptr && proxy == mProxy) return;  // bound already
  // The new proxy is held first: unbinding may release the last other reference to it.
  if (proxy != nullptr) static_cast<IObserver*>(proxy)->AddRef();
  UnbindProxy();
  if (proxy == nullptr) return;
  // A proxy serves one owner: the one it had lets it go.
  if (proxy->mOwner != nullptr) proxy->mOwner->UnbindProxy();
  mProxy = proxy;
  proxy->mOwner = this;
  rw::ComPtr<IMessageHandler> target;
  if (FAILED(proxy->GetTarget(rw::GetterAddRefs(target)))) target = nullptr;
  SetTarget(target.get(), true);
}

void ProxyOwner::UnbindProxy() {
  ProxyEventHandlerBase* proxy = mProxy;
  if (proxy == nullptr) return;
  mProxy = nullptr;
  proxy->mOwner = nullptr;
  static_cast<IObserver*>(proxy)->Release();
}

}  // namespace KEP
