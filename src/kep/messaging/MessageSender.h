// KEP::MessageSender: the part of a component that sends messages. A message goes first to the
// framework's message processor and, when no globally registered handler takes it, to the
// handler of last resort that the sender names. The send functions make the message through the
// message dispatcher (class id 0x80000007), which no component of the program provides: without
// it they send nothing and answer CLASS_E_CLASSNOTAVAILABLE.
#pragma once

#include <cstdint>

#include "kep/framework/Framework.h"
#include "kep/messaging/MessageInterfaces.h"

// The message dispatcher, null when no component registered it.
using MessageDispatcherAccessor =
    KEPCore::CachedAccessor<IMessageDispatcher,
                            &KEPCore::LookupFactoryClass<IMessageDispatcher, kMessageDispatcherClassId>>;

namespace KEP {

// What a message with a payload is made from: its id and the payload handed to the dispatcher.
struct MessageDescriptor {
  std::uint32_t id = 0;
  const void* payload = nullptr;
};

// The target value of a message with a payload.
struct MessageTargetValue {
  std::uint32_t value = 0;
};
// The data word of a message with a payload.
struct MessageDataWord {
  std::uint64_t value = 0;
};

class MessageSender {
 public:
  // No target.
  MessageSender() = default;
  // `target`, with a reference when `addRef` is set.
  MessageSender(IMessageHandler* target, bool addRef);
  // The target of `handler` (asked through QueryInterface for IMessageHandler, then GetTarget),
  // with a reference. No target when the handler answers neither.
  explicit MessageSender(IUnknown* handler);
  // The same target, with a reference of its own.
  MessageSender(const MessageSender& other);
  MessageSender& operator=(const MessageSender&) = delete;
  // Releases the target when a reference is held.
  virtual ~MessageSender();

  // Offers the message to the message processor with `lastResort` (may be null) as the handler
  // of last resort; the processor's answer (1 when a registered handler took it, else 0). E_FAIL
  // without a message processor. The sender's own target is not used. The message is held for
  // the duration.
  virtual std::int32_t Send(ISimpleMessageHandler* lastResort, IMessage* message);

  // Replaces the target; the old one is released when a reference was held. A null target
  // clears the flag.
  void SetTarget(IMessageHandler* target, bool addRef);
  IMessageHandler* Target() const { return mTarget; }
  bool HoldsTarget() const { return mHoldsReference; }

  // Make a message through the dispatcher and Send it; Send's answer. Without a dispatcher:
  // nothing is sent, the missing service is reported and CLASS_E_CLASSNOTAVAILABLE answered; a
  // failed creation answers the dispatcher's error.
  std::int32_t SendNewMessage(ISimpleMessageHandler* lastResort, const MessageDescriptor& descriptor,
                              std::uint32_t flags);
  std::int32_t SendNewMessage(ISimpleMessageHandler* lastResort, const MessageDescriptor& descriptor,
                              std::uint32_t flags, MessageTargetValue target);
  std::int32_t SendNewMessage(ISimpleMessageHandler* lastResort, const MessageDescriptor& descriptor,
                              std::uint32_t flags, MessageDataWord data);
  std::int32_t SendNewMessage(ISimpleMessageHandler* lastResort, std::uint32_t id, std::uint32_t flags,
                              std::uint32_t value, void* extra);
  std::int32_t SendNewMessage(ISimpleMessageHandler* lastResort, std::uint32_t id, std::uint32_t flags);

 private:
  std::int32_t SendPayloadMessage(ISimpleMessageHandler* lastResort, const MessageDescriptor& descriptor,
                                  std::uint32_t flags, std::uint32_t target, std::uint64_t data);
  std::int32_t SendMade(ISimpleMessageHandler* lastResort, HRESULT made, IMessage* message);

  IMessageHandler* mTarget = nullptr;
  bool mHoldsReference = false;
};

}  // namespace KEP
