// Test doubles for messaging: a message with an id, flags and a recipient list that logs its
// sources; a handler-tree node that can take messages; a stand-in message dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kep/framework/ClassObject.h"
#include "kep/messaging/MessageHandler.h"
#include "platform/ComObject.h"

namespace rwtest {

class TestMessage : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IMessage {
 public:
  HRESULT GetId(std::uint32_t* id) override {
    *id = mId;
    return S_OK;
  }
  HRESULT GetFlags(std::uint32_t* flags) override {
    *flags = mFlags;
    return S_OK;
  }
  HRESULT SetSource(IMessageHandler* source) override {
    mSources.push_back(source);
    return S_OK;
  }
  HRESULT GetRecipientIndex(IMessageHandler* handler, std::int32_t* index) override {
    *index = -1;
    for (std::size_t i = 0; i < mRecipients.size(); ++i) {
      if (mRecipients[i] == handler) *index = static_cast<std::int32_t>(i);
    }
    return S_OK;
  }

  std::uint32_t mId = 0;
  std::uint32_t mFlags = 0;
  std::uint32_t mValue = 0;
  std::uint64_t mData = 0;  // the data word a payload message was made with
  std::vector<IMessageHandler*> mRecipients;
  // Every SetSource call, in order.
  std::vector<IMessageHandler*> mSources;

 protected:
  TestMessage() = default;
  ~TestMessage() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<TestMessage, IMessage>(); }
};

inline rw::ComPtr<rw::ComObject<TestMessage>> MakeMessage(std::uint32_t id, std::uint32_t flags = 0) {
  rw::ComPtr<rw::ComObject<TestMessage>> message = rw::ComObject<TestMessage>::Create();
  message->mId = id;
  message->mFlags = flags;
  return message;
}

// A handler-tree node named for the log; `takes` decides its own answer before the children are
// asked (non-zero: taken).
class TreeNode : public rw::ComObjectRootEx<rw::SingleThreadModel>, public KEP::MessageHandler {
 public:
  std::int32_t HandleMessage(IMessage* message) override {
    if (mLog != nullptr) mLog->push_back(mName);
    if (mTakes && mTakes(message) != 0) return 1;
    return KEP::MessageHandler::HandleMessage(message);
  }
  std::string mName;
  std::vector<std::string>* mLog = nullptr;
  std::function<std::int32_t(IMessage*)> mTakes;

 protected:
  TreeNode() = default;
  ~TreeNode() override = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<TreeNode, IMessageHandler>(); }
};

using Node = rw::ComObject<TreeNode>;

inline rw::ComPtr<Node> MakeNode(std::string name, std::vector<std::string>* log = nullptr) {
  rw::ComPtr<Node> node = Node::Create();
  node->mName = std::move(name);
  node->mLog = log;
  return node;
}

// A message dispatcher registered as a class object under 0x80000007: it makes TestMessages and
// records what each creation was given.
class StandInDispatcher : public KEPClassObjectBase<IKEPClassObject>, public IMessageDispatcher {
 public:
  HRESULT CreateMessage(std::uint32_t id, std::uint32_t flags, std::uint32_t target, std::uint64_t data,
                        const void* payload, IMessage** out) override {
    Calls.push_back("payload " + std::to_string(id) + " " + std::to_string(flags) + " " +
                    std::to_string(target) + " " + std::to_string(data) +
                    (payload != nullptr ? " with payload" : ""));
    return Make(id, flags, out, data);
  }
  HRESULT CreateValueMessage(std::uint32_t id, std::uint32_t flags, std::uint32_t value, void* extra,
                             IMessage** out) override {
    Calls.push_back("value " + std::to_string(id) + " " + std::to_string(flags) + " " +
                    std::to_string(value) + (extra != nullptr ? " with extra" : ""));
    return Make(id, flags, out);
  }
  HRESULT CreateBareMessage(std::uint32_t id, std::uint32_t flags, IMessage** out) override {
    Calls.push_back("bare " + std::to_string(id) + " " + std::to_string(flags));
    return Make(id, flags, out);
  }

  std::vector<std::string> Calls;

 protected:
  StandInDispatcher()
      : KEPClassObjectBase<IKEPClassObject>(kMessageDispatcherClassId, KEP::String("dispatcher")) {}
  ~StandInDispatcher() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<StandInDispatcher, IKEPClassObject, IMessageDispatcher>();
  }

 private:
  HRESULT Make(std::uint32_t id, std::uint32_t flags, IMessage** out, std::uint64_t data = 0) {
    rw::ComPtr<rw::ComObject<TestMessage>> message = MakeMessage(id, flags);
    message->mData = data;
    *out = static_cast<IMessage*>(message.forget().take());
    return S_OK;
  }
};

}  // namespace rwtest
