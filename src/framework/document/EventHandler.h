// KEP::EventHandler: the event-handling base of documents, document classes, the document manager
// and view-class aggregates. Commands, command updates, observer events and messages go through
// the class's handler table (see KEP::EventHandlerBase); messages the table does not take go on to
// the handler's children. The component supplies IUnknown.
#pragma once

#include <cstdint>

#include "kep/messaging/HandlerTable.h"
#include "kep/messaging/MessageHandler.h"

namespace KEP {

class EventHandler : public IKEPCommandHandler,
                     public IObserver,
                     public EventHandlerBase,
                     public MessageHandler {
 public:
  // The table's command entry for the id: 0 when one ran, 1 when none matched.
  std::int32_t ExecuteCommand(std::uint32_t id) override { return HandlerTable::DispatchCommand(this, id); }
  std::int32_t UpdateCommand(std::uint32_t id, void* state) override {
    return HandlerTable::DispatchCommandUpdate(this, id, state);
  }
  // Subscribes this handler to the subject for every observer-event entry of its table.
  HRESULT OnAttach(ISubject* subject) override { return RegisterHandlerTable(this, this, subject); }
  HRESULT OnNotify(ISubject* source, std::uint32_t event, std::int32_t cookie, std::int64_t param) override {
    HandlerTable::DispatchObserverEvent(this, source, event, cookie, param);
    return S_OK;
  }
  // 0 when the message is not for this handler; 1 when its table took it; else the children's
  // answer.
  std::int32_t HandleMessage(IMessage* message) override {
    if (!AcceptsMessage(message)) return 0;
    if (HandlerTable::DispatchMessage(this, message) != 0) return 1;
    return MessageHandler::HandleMessage(message);
  }

 protected:
  // No parent and no children; the message sender sends to this handler.
  EventHandler() { SetTarget(this, false); }
  ~EventHandler() override = default;
};

// A state record that command-update handlers receive (the update target of a menu entry): it can
// be enabled and given a text.
class CommandState {
 public:
  virtual void Enable(VARIANT_BOOL enable) = 0;
  virtual void SetText(const String& text) = 0;

 protected:
  ~CommandState() = default;
};

}  // namespace KEP
