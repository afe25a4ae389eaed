// The message processor.
#include "kep/framework/MessageProcessor.h"

#include <mutex>
#include <vector>

#include "kep/events/FrameworkMutex.h"
#include "platform/ComPtr.h"

namespace KEPCore {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

std::int32_t MsgProcessor::Process(IMessage* message, ISimpleMessageHandler* lastResort) {
  // Held from the start: a registered handler may release the last resort's last reference (say,
  // by detaching the sender that held its owner) before the last resort's turn comes.
  const rw::ComPtr<ISimpleMessageHandler> heldLastResort(lastResort);
  std::vector<rw::ComPtr<ISimpleMessageHandler>> handlers;
  {
    Lock lock(FrameworkMutex());
    handlers.reserve(mHandlers.Count());
    for (std::uint32_t i = 0; i < mHandlers.Count(); ++i) handlers.emplace_back(mHandlers[i]);
  }
  for (const rw::ComPtr<ISimpleMessageHandler>& handler : handlers) {
    {
      Lock lock(FrameworkMutex());
      if (mHandlers.IndexOf(handler.get()) == utl::kNotFound) continue;  // removed meanwhile
    }
    if (handler->HandleMessage(message) == 1) return 1;
  }
  if (heldLastResort) heldLastResort->HandleMessage(message);
  return 0;
}

HRESULT MsgProcessor::AddHandler(ISimpleMessageHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  Lock lock(FrameworkMutex());
  if (mHandlers.IndexOf(handler) != utl::kNotFound) return E_FAIL;
  return mHandlers.Add(handler) ? S_OK : E_OUTOFMEMORY;
}

HRESULT MsgProcessor::RemoveHandler(ISimpleMessageHandler* handler) {
  rw::ComPtr<ISimpleMessageHandler> leaving;  // released after the lock
  Lock lock(FrameworkMutex());
  const std::uint32_t index = mHandlers.IndexOf(handler);
  if (index == utl::kNotFound) return E_FAIL;
  leaving = handler;
  mHandlers.RemoveAt(index);
  return S_OK;
}

}  // namespace KEPCore
