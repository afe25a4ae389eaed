// Handler trees.
#include "kep/messaging/MessageHandler.h"

#include <vector>

#include "platform/ComPtr.h"

namespace KEP {

// Disconnect runs first, so the parent stops listing this handler before the children are let go.
// ClearHandlers then tells each child it has no parent, which makes each child take itself as its
// target and drop its pointer to this tree's target.
MessageHandler::~MessageHandler() {
  Disconnect();
  ClearHandlers();
}

std::int32_t MessageHandler::HandleMessage(IMessage* message) {
  // A child may add or remove handlers while it is asked: walk a held copy of the list.
  std::vector<rw::ComPtr<IMessageHandler>> children;
  children.reserve(mChildren.Count());
  for (std::uint32_t i = 0; i < mChildren.Count(); ++i) children.emplace_back(mChildren[i]);
  for (const rw::ComPtr<IMessageHandler>& child : children) {
    // Null entries are skipped. Any non-zero answer counts as handled, including a negative error
    // code: a child answering E_FAIL ends the walk with 1.
    if (child && child->HandleMessage(message) != 0) return 1;
  }
  return 0;
}

HRESULT MessageHandler::AddHandler(IMessageHandler* child) {
  if (child == nullptr) return E_POINTER;
  // The child is listed before it is told its parent, so a failed Add leaves the child's parent
  // and target untouched.
  if (!mChildren.Add(child)) return E_OUTOFMEMORY;
  // The child copies this handler's target now. SetParent on this handler later changes only its
  // own target, not the targets its children already took.
  child->SetParent(this);
  return S_OK;
}

HRESULT MessageHandler::RemoveHandler(IMessageHandler* child) {
  if (child == nullptr) return E_POINTER;
  // The child is told first, so it forgets this parent even when it turns out not to be listed.
  child->SetParent(nullptr);
  const std::uint32_t index = mChildren.IndexOf(child);
  if (index == utl::kNotFound) return E_FAIL;
  // Only one entry goes per call. A child added twice is still listed once afterwards, although it
  // has already been told it has no parent.
  mChildren.RemoveAt(index);
  return S_OK;
}

HRESULT MessageHandler::SetParent(IMessageHandler* parent) {
  mParent = parent;
  if (parent == nullptr) {
    // The handler is its own target without a reference, since a reference to itself would keep it
    // alive.
    SetTarget(this, false);
    return S_OK;
  }
  rw::ComPtr<IMessageHandler> target;
  // A failing parent leaves the child with no target. A fresh MessageHandler parent has no target
  // either, so its child gets null.
  if (FAILED(parent->GetTarget(rw::GetterAddRefs(target)))) target = nullptr;
  // The target is held unless it is the parent itself, because the parent already holds this child
  // and the two would hold each other. Example: parent P with no parent of its own has target P,
  // so the child's target is P, not held; if P's target is T, the child holds T.
  SetTarget(target.get(), target.get() != parent);
  return S_OK;
}

HRESULT MessageHandler::GetTarget(IMessageHandler** target) {
  if (target == nullptr) return E_POINTER;
  *target = Target();
  // A null target still answers S_OK. A reference is added only when there is an object, so the
  // caller releases exactly what it got.
  if (*target != nullptr) (*target)->AddRef();
  return S_OK;
}

bool MessageHandler::AcceptsMessage(IMessage* message) {
  if (message == nullptr) return false;
  std::uint32_t flags = 0;
  if (FAILED(message->GetFlags(&flags))) return false;
  // Example: flags 0x9 carry bit 0x8, so the recipient list decides; flags 0x1 do not, so the
  // message is accepted.
  if ((flags & kMessageFlagRecipients) == 0) return true;
  std::int32_t index = -1;
  // A failing message counts as not accepted.
  if (FAILED(message->GetRecipientIndex(this, &index))) return false;
  return index != -1;
}

std::int32_t MessageHandler::Send(ISimpleMessageHandler* lastResort, IMessage* message) {
  if (message == nullptr) return E_POINTER;
  // The hold keeps the message alive even if a handler releases it during the send.
  rw::ComPtr<IMessage> held(message);
  message->SetSource(this);
  const std::int32_t result = MessageSender::Send(lastResort, message);
  // The source is cleared afterwards, so the message no longer points at this handler. The base
  // answer is returned unchanged.
  message->SetSource(nullptr);
  return result;
}

HRESULT MessageHandler::ConnectTo(IUnknown* object) {
  if (object == nullptr) {
    SetTarget(this, false);
    // Only this side forgets: the former parent's list is left as it is.
    mParent = nullptr;
    return S_OK;
  }
  rw::ComPtr<IMessageHandler> parent;
  const HRESULT hr = object->QueryInterface(IMessageHandler::kIid, rw::GetterAddRefs(parent));
  if (FAILED(hr)) return hr;
  // A QueryInterface that succeeds but yields null is treated as no interface.
  if (!parent) return E_NOINTERFACE;
  // An earlier parent is not left first. AddHandler calls back SetParent, which simply replaces
  // mParent.
  return parent->AddHandler(this);
}

void MessageHandler::Disconnect() {
  IMessageHandler* parent = mParent;
  if (parent == nullptr) return;
  // mParent is cleared before the call. RemoveHandler then calls back SetParent(nullptr), which
  // makes this handler its own target, and drops the parent's reference to it.
  mParent = nullptr;
  parent->RemoveHandler(this);
}

void MessageHandler::ClearHandlers() {
  for (std::uint32_t i = 0; i < mChildren.Count(); ++i) {
    // Children are told before they are released, so no child is touched after a release that may
    // have destroyed it. A child listed twice is told twice.
    if (IMessageHandler* child = mChildren[i]) child->SetParent(nullptr);
  }
  mChildren.SetCount(0);
}

}  // namespace KEP
