// KEP::MessageHandler: the part of a component that receives messages and passes them down a
// tree of child handlers. Documents, views, the document manager and proxy event handlers are
// message handlers. The component supplies IUnknown.
#pragma once

#include <cstdint>

#include "base/util/COMArray.h"
#include "kep/messaging/MessageInterfaces.h"
#include "kep/messaging/MessageSender.h"

namespace KEP {

// Every IMessageHandler operation answers E_NOTIMPL.
class UnimplementedIMessageHandler : public IMessageHandler {
 public:
  std::int32_t HandleMessage(IMessage*) override { return E_NOTIMPL; }
  HRESULT AddHandler(IMessageHandler*) override { return E_NOTIMPL; }
  HRESULT RemoveHandler(IMessageHandler*) override { return E_NOTIMPL; }
  HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
  HRESULT GetTarget(IMessageHandler**) override { return E_NOTIMPL; }

 protected:
  ~UnimplementedIMessageHandler() = default;
};

class MessageHandler : public UnimplementedIMessageHandler, public MessageSender {
 public:
  // Offers the message to each child in the order they were added; 1 at the first that answers
  // non-zero (the others are not asked), else 0. Children removed during the walk are still
  // asked if the walk has not passed them; each is held while it is asked.
  std::int32_t HandleMessage(IMessage* message) override;
  // Appends the child with a reference (a child added twice is held twice) and makes this
  // handler its parent; S_OK. E_POINTER for null.
  HRESULT AddHandler(IMessageHandler* child) override;
  // Tells the handler that it has no parent, then removes it from the children (released).
  // E_FAIL when it was not a child (it has been told all the same).
  HRESULT RemoveHandler(IMessageHandler* child) override;
  // Stores the parent. With a parent the target becomes the parent's target (held, unless it is
  // the parent itself); without one the target becomes this handler (not held). S_OK.
  HRESULT SetParent(IMessageHandler* parent) override;
  // The target with one new reference; S_OK. E_POINTER for null.
  HRESULT GetTarget(IMessageHandler** target) override;

  // False when the message is for listed recipients only and this handler is not one of them.
  virtual bool AcceptsMessage(IMessage* message);

  // Sends with this handler as the message's source for the duration of the send.
  std::int32_t Send(ISimpleMessageHandler* lastResort, IMessage* message) override;

  // With an object: becomes a child of the object's IMessageHandler (its QueryInterface failure
  // otherwise). With null: the target becomes this handler itself and the parent is forgotten.
  HRESULT ConnectTo(IUnknown* object);
  // Leaves the parent, when there is one.
  void Disconnect();
  // Tells every child that it has no parent, then releases them all.
  void ClearHandlers();

  IMessageHandler* Parent() const { return mParent; }
  std::uint32_t ChildCount() const { return mChildren.Count(); }
  IMessageHandler* Child(std::uint32_t index) const { return mChildren[index]; }

 protected:
  // No parent, no children, no target.
  MessageHandler() = default;
  // Disconnect, then ClearHandlers.
  ~MessageHandler() override;

 private:
  utl::InterfaceArray<IMessageHandler> mChildren{32, 0, 0, true, true};
  IMessageHandler* mParent = nullptr;
};

}  // namespace KEP
