// The interfaces of messages and of the handlers that receive them: IMessage (a message made by
// the message dispatcher), IMessageHandler (a node of a handler tree) and IMessageDispatcher (the
// service that makes messages; no component of the program provides it).
#pragma once

#include <cstdint>

#include "kep/framework/MessageProcessor.h"
#include "platform/Com.h"

struct IMessageHandler;

// A message. Only the operations the framework calls are declared.
struct IMessage : IUnknown {
  // {A1FD634A-4759-4480-B570-23CA27727081}
  static constexpr IID kIid{0xA1FD634A, 0x4759, 0x4480, {0xB5, 0x70, 0x23, 0xCA, 0x27, 0x72, 0x70, 0x81}};
  virtual HRESULT GetId(std::uint32_t* id) = 0;
  // Flag bit 3 (kMessageFlagRecipients) limits the message to its list of recipients.
  virtual HRESULT GetFlags(std::uint32_t* flags) = 0;
  // The handler that sends the message, null once it has been sent.
  virtual HRESULT SetSource(IMessageHandler* source) = 0;
  // The handler's index in the message's list of recipients, -1 when it is not one of them.
  virtual HRESULT GetRecipientIndex(IMessageHandler* handler, std::int32_t* index) = 0;

 protected:
  ~IMessage() = default;
};

// Messages whose flags carry this bit are for their listed recipients only.
inline constexpr std::uint32_t kMessageFlagRecipients = 0x8u;

// A node of a tree of message handlers. A handler holds its children (one reference each) and
// knows its parent without a reference; the tree's target (the handler that stands for the whole
// tree) flows from parent to child.
struct IMessageHandler : ISimpleMessageHandler {
  // {7BD67B6E-0BEF-4FAE-9696-D700CE4FFFAC}
  static constexpr IID kIid{0x7BD67B6E, 0x0BEF, 0x4FAE, {0x96, 0x96, 0xD7, 0x00, 0xCE, 0x4F, 0xFF, 0xAC}};
  virtual HRESULT AddHandler(IMessageHandler* child) = 0;
  virtual HRESULT RemoveHandler(IMessageHandler* child) = 0;
  virtual HRESULT SetParent(IMessageHandler* parent) = 0;
  // The tree's target with one new reference (null when there is none).
  virtual HRESULT GetTarget(IMessageHandler** target) = 0;

 protected:
  ~IMessageHandler() = default;
};

// Makes messages. Registered under class id kMessageDispatcherClassId by a component outside the
// program, if at all.
struct IMessageDispatcher : IUnknown {
  // {3AEB28D2-CF32-11D1-B2EC-00600894D72A}
  static constexpr IID kIid{0x3AEB28D2, 0xCF32, 0x11D1, {0xB2, 0xEC, 0x00, 0x60, 0x08, 0x94, 0xD7, 0x2A}};
  // A message with a payload: the id, the flags, a target value, a data word and the payload
  // (the descriptor's bytes after its id; may be null).
  virtual HRESULT CreateMessage(std::uint32_t id, std::uint32_t flags, std::uint32_t target,
                                std::uint64_t data, const void* payload, IMessage** out) = 0;
  // A message carrying one 32-bit value and an extra pointer.
  virtual HRESULT CreateValueMessage(std::uint32_t id, std::uint32_t flags, std::uint32_t value, void* extra,
                                     IMessage** out) = 0;
  // A message with only an id and flags.
  virtual HRESULT CreateBareMessage(std::uint32_t id, std::uint32_t flags, IMessage** out) = 0;

 protected:
  ~IMessageDispatcher() = default;
};

inline constexpr std::uint32_t kMessageDispatcherClassId = 0x80000007u;
