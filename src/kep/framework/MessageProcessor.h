// The message processor: the first stop of every message a component sends. It offers the
// message to the globally registered handlers in registration order and, when none takes it, to
// the handler the sender named.
#pragma once

#include <cstdint>

#include "base/util/COMArray.h"
#include "kep/core/FrameworkPart.h"
#include "platform/Com.h"

struct IMessage;

// The receiving side of a message: answers non-zero when it took the message.
struct ISimpleMessageHandler : IUnknown {
  // {6C0F3A52-8E14-4B7D-9A26-D1E5B3C80F47}
  static constexpr IID kIid{0x6C0F3A52, 0x8E14, 0x4B7D, {0x9A, 0x26, 0xD1, 0xE5, 0xB3, 0xC8, 0x0F, 0x47}};
  virtual std::int32_t HandleMessage(IMessage* message) = 0;

 protected:
  ~ISimpleMessageHandler() = default;
};

struct IMessageProcessor : IUnknown {
  // {ECF13C96-856F-49D1-97E4-1BFEB9AD615F}
  static constexpr IID kIid{0xECF13C96, 0x856F, 0x49D1, {0x97, 0xE4, 0x1B, 0xFE, 0xB9, 0xAD, 0x61, 0x5F}};
  // 1 when a registered handler took the message (answered exactly 1); else the handler of last
  // resort (may be null) is offered the message and 0 is returned.
  virtual std::int32_t Process(IMessage* message, ISimpleMessageHandler* lastResort) = 0;
  // Appends the handler; E_FAIL when it is registered already, E_POINTER for null.
  virtual HRESULT AddHandler(ISimpleMessageHandler* handler) = 0;
  // Removes the handler, the others keep their order; E_FAIL when it is not registered.
  virtual HRESULT RemoveHandler(ISimpleMessageHandler* handler) = 0;

 protected:
  ~IMessageProcessor() = default;
};

namespace KEPCore {

// The message processor part of the framework; its IUnknown operations are those of its owner.
// Handlers may add or remove handlers from inside Process: the walk goes over the handlers
// registered when it started, each held while it is called, skipping those removed meanwhile.
// The handler of last resort is held for the whole call, so that a registered handler that
// releases its last reference elsewhere does not free it before its turn.
class MsgProcessor final : public FrameworkPart<IMessageProcessor> {
 public:
  explicit MsgProcessor(IUnknown* owner) : FrameworkPart(owner) {}
  MsgProcessor(const MsgProcessor&) = delete;
  MsgProcessor& operator=(const MsgProcessor&) = delete;
  virtual ~MsgProcessor() = default;

  std::int32_t Process(IMessage* message, ISimpleMessageHandler* lastResort) override;
  HRESULT AddHandler(ISimpleMessageHandler* handler) override;
  HRESULT RemoveHandler(ISimpleMessageHandler* handler) override;

 private:
  utl::InterfaceArray<ISimpleMessageHandler> mHandlers{16, 0, 0, true, true};
};

}  // namespace KEPCore
