// The message sender and its send functions.
#include "kep/messaging/MessageSender.h"

#include "kep/messaging/MissingService.h"
#include "platform/ComPtr.h"

namespace KEP {

// The fields start null and unheld, so SetTarget has nothing to release here.
MessageSender::MessageSender(IMessageHandler* target, bool addRef) { SetTarget(target, addRef); }

MessageSender::MessageSender(IUnknown* handler) {
  if (handler == nullptr) return;
  rw::ComPtr<IMessageHandler> asHandler;
  // A QueryInterface failure, or a success that yields null, leaves the sender without a target.
  if (FAILED(handler->QueryInterface(IMessageHandler::kIid, rw::GetterAddRefs(asHandler))) || !asHandler)
    return;
  rw::ComPtr<IMessageHandler> target;
  if (FAILED(asHandler->GetTarget(rw::GetterAddRefs(target)))) return;
  // GetTarget's reference stays in the ComPtr and goes at scope end. SetTarget adds the sender's
  // own reference, so the net count rises by one. A null target is stored unheld.
  SetTarget(target.get(), true);
}

// The copy holds a reference even when the other sender's target was unheld, such as a handler
// that is its own target.
MessageSender::MessageSender(const MessageSender& other) { SetTarget(other.mTarget, true); }

MessageSender::~MessageSender() { SetTarget(nullptr, false); }

void MessageSender::SetTarget(IMessageHandler* target, bool addRef) {
  // Example: a null target with addRef set still gives hold false, so the destructor releases
  // nothing.
  const bool hold = target != nullptr && addRef;
  if (hold) target->AddRef();  // first: the old target may be the same object
  IMessageHandler* old = mTarget;
  const bool heldOld = mHoldsReference;
  mTarget = target;
  // The fields change before the old target is released, so anything that Release runs already
  // finds the new target in place.
  mHoldsReference = hold;
  if (heldOld && old != nullptr) old->Release();
}

std::int32_t MessageSender::Send(ISimpleMessageHandler* lastResort, IMessage* message) {
  // A null message is passed on to the processor unchanged.
  rw::ComPtr<IMessage> held(message);
  IMessageProcessor* processor = MessageProcessorAccessor::Get();
  if (processor == nullptr) return E_FAIL;
  return processor->Process(message, lastResort);
}

std::int32_t MessageSender::SendMade(ISimpleMessageHandler* lastResort, HRESULT made, IMessage* message) {
  // The dispatcher's reference is adopted, so it is released on every path, including a failed
  // creation that still produced a message.
  rw::ComPtr<IMessage> owned(rw::AdoptRef(message));
  if (FAILED(made)) return made;
  // A successful creation without a message answers E_FAIL.
  if (!owned) return E_FAIL;
  // Send is virtual. In a MessageHandler this call goes through its override, which marks the
  // handler as the message's source.
  return Send(lastResort, owned.get());
}

std::int32_t MessageSender::SendPayloadMessage(ISimpleMessageHandler* lastResort,
                                               const MessageDescriptor& descriptor, std::uint32_t flags,
                                               std::uint32_t target, std::uint64_t data) {
  IMessageDispatcher* dispatcher = MessageDispatcherAccessor::Get();
  // Nothing is created. The answer is the report's CLASS_E_CLASSNOTAVAILABLE.
  if (dispatcher == nullptr) return ReportMissingService("The message dispatcher", "sending a message");
  IMessage* message = nullptr;
  const HRESULT made =
      dispatcher->CreateMessage(descriptor.id, flags, target, data, descriptor.payload, &message);
  return SendMade(lastResort, made, message);
}

std::int32_t MessageSender::SendNewMessage(ISimpleMessageHandler* lastResort,
                                           const MessageDescriptor& descriptor, std::uint32_t flags) {
  // The target value and the data word are both 0.
  return SendPayloadMessage(lastResort, descriptor, flags, 0, 0);
}

std::int32_t MessageSender::SendNewMessage(ISimpleMessageHandler* lastResort,
                                           const MessageDescriptor& descriptor, std::uint32_t flags,
                                           MessageTargetValue target) {
  // The data word is 0.
  return SendPayloadMessage(lastResort, descriptor, flags, target.value, 0);
}

std::int32_t MessageSender::SendNewMessage(ISimpleMessageHandler* lastResort,
                                           const MessageDescriptor& descriptor, std::uint32_t flags,
                                           MessageDataWord data) {
  // The target value is 0.
  return SendPayloadMessage(lastResort, descriptor, flags, 0, data.value);
}

std::int32_t MessageSender::SendNewMessage(ISimpleMessageHandler* lastResort, std::uint32_t id,
                                           std::uint32_t flags, std::uint32_t value, void* extra) {
  IMessageDispatcher* dispatcher = MessageDispatcherAccessor::Get();
  if (dispatcher == nullptr) return ReportMissingService("The message dispatcher", "sending a message");
  IMessage* message = nullptr;
  const HRESULT made = dispatcher->CreateValueMessage(id, flags, value, extra, &message);
  return SendMade(lastResort, made, message);
}

std::int32_t MessageSender::SendNewMessage(ISimpleMessageHandler* lastResort, std::uint32_t id,
                                           std::uint32_t flags) {
  IMessageDispatcher* dispatcher = MessageDispatcherAccessor::Get();
  if (dispatcher == nullptr) return ReportMissingService("The message dispatcher", "sending a message");
  IMessage* message = nullptr;
  const HRESULT made = dispatcher->CreateBareMessage(id, flags, &message);
  return SendMade(lastResort, made, message);
}

}  // namespace KEP
