// Static handler tables: a class that reacts to commands, command updates, observer events and
// messages lists them in one static table instead of a switch over ids. An entry pairs a trigger
// description (command id or id range, event code, message id with a mask) with a member
// function of the class. Ids are given by functions, so that ids known only at run time (dynamic
// ids) can stand in a static table; the table resolves them in place on first use.
//
//   class MyDoc : public ..., public KEP::EventHandlerBase {
//     void OnUndo(std::uint32_t id);
//     void OnChanged(ISubject* source, std::int64_t param);
//     static inline KEP::HandlerTableEntry sTable[] = {
//         KEP::CommandEntry<MyDoc, &MyDoc::OnUndo>(&KEP::FixedId<0x800E0000>),
//         KEP::ObserverEventEntry<MyDoc, &MyDoc::OnChanged>(&KEP::FixedId<0x80050002>),
//         KEP::EndOfTable()};
//     KEP::HandlerTableEntry* FindEntry(const KEP::EventTrigger& t, KEP::EventHandlerBase** o) override {
//       return FindIn(sTable, t, o);
//     }
//     void ForEachEntry(KEP::TableEntryAction& a) override { KEP::HandlerTable::ForEach(sTable, a); }
//   };
//
// Tables are used on the GUI thread only and resolved without a lock.
#pragma once

#include <cstdint>

#include "kep/events/ISubject.h"
#include "kep/messaging/MessageInterfaces.h"
#include "platform/Com.h"

// Receives commands and command updates. Both answer 0 when a handler ran and 1 when none was
// found.
struct IKEPCommandHandler : IUnknown {
  // {26861907-91B9-42B3-8F64-DA5F230C3C8B}
  static constexpr IID kIid{0x26861907, 0x91B9, 0x42B3, {0x8F, 0x64, 0xDA, 0x5F, 0x23, 0x0C, 0x3C, 0x8B}};
  virtual std::int32_t ExecuteCommand(std::uint32_t id) = 0;
  // `state` is the caller's update record, passed through unchanged.
  virtual std::int32_t UpdateCommand(std::uint32_t id, void* state) = 0;

 protected:
  ~IKEPCommandHandler() = default;
};

namespace KEP {

// Entry kinds.
inline constexpr std::uint8_t kEntryEnd = 0;
inline constexpr std::uint8_t kEntryCommand = 2;
inline constexpr std::uint8_t kEntryCommandUpdate = 3;
inline constexpr std::uint8_t kEntryObserverEvent = 4;
inline constexpr std::uint8_t kEntryMessage = 5;
// Flag of the first entry: the ids are not resolved yet.
inline constexpr std::uint8_t kTableUnresolved = 0x2;
// Modes of command entries.
inline constexpr std::uint16_t kSingleId = 0;
inline constexpr std::uint16_t kIdRange = 1;

// Yields an id when the table is resolved.
using IdFunction = std::uint32_t (*)();
// The id function of an id known when the program is built.
template <std::uint32_t Id>
std::uint32_t FixedId() {
  return Id;
}

class EventHandlerBase;

// What a dispatch hands to an entry's handler; each kind reads its own fields.
struct DispatchArgs {
  std::uint32_t id = 0;
  void* state = nullptr;
  IMessage* message = nullptr;
  ISubject* source = nullptr;
  std::int64_t param = 0;
};

// Calls the entry's member function on `object` with the dispatch arguments; the message
// handler's answer for message entries, 0 for the others.
using EntryInvoker = std::int32_t (*)(EventHandlerBase* object, const DispatchArgs& args);

// An id before resolution (the function that yields it) and after (the id, zero-extended).
union EntryId {
  IdFunction function;
  std::uint64_t value;
  constexpr EntryId(IdFunction f) : function(f) {}
};

struct HandlerTableEntry {
  std::uint8_t kind;
  std::uint8_t flags;
  // Command kinds: kSingleId or kIdRange. Message entries: the low 16 bits of the id mask.
  std::uint16_t modeOrMask;
  EntryId id;
  // Command kinds with kIdRange: the first id past the range.
  EntryId rangeEnd;
  EntryInvoker invoker;
};

namespace detail {

template <class T, auto Member>
std::int32_t InvokeCommand(EventHandlerBase* object, const DispatchArgs& args) {
  (static_cast<T*>(object)->*Member)(args.id);
  return 0;
}
template <class T, auto Member>
std::int32_t InvokeCommandUpdate(EventHandlerBase* object, const DispatchArgs& args) {
  (static_cast<T*>(object)->*Member)(args.id, args.state);
  return 0;
}
template <class T, auto Member>
std::int32_t InvokeObserverEvent(EventHandlerBase* object, const DispatchArgs& args) {
  (static_cast<T*>(object)->*Member)(args.source, args.param);
  return 0;
}
template <class T, auto Member>
std::int32_t InvokeMessage(EventHandlerBase* object, const DispatchArgs& args) {
  return static_cast<std::int32_t>((static_cast<T*>(object)->*Member)(args.message));
}

}  // namespace detail

// Entries. Every entry carries kTableUnresolved; only the first entry's flag is consulted.
// Command handlers take (std::uint32_t id), update handlers (std::uint32_t id, void* state),
// observer-event handlers (ISubject* source, std::int64_t param) and message handlers
// (IMessage* message) returning 0 when they handled the message.
template <class T, auto Member>
constexpr HandlerTableEntry CommandEntry(IdFunction id) {
  return {kEntryCommand, kTableUnresolved, kSingleId, id, nullptr, &detail::InvokeCommand<T, Member>};
}
// Commands from `first` up to, but not including, `end`.
template <class T, auto Member>
constexpr HandlerTableEntry CommandRangeEntry(IdFunction first, IdFunction end) {
  return {kEntryCommand, kTableUnresolved, kIdRange, first, end, &detail::InvokeCommand<T, Member>};
}
template <class T, auto Member>
constexpr HandlerTableEntry CommandUpdateEntry(IdFunction id) {
  return {
      kEntryCommandUpdate, kTableUnresolved, kSingleId, id, nullptr, &detail::InvokeCommandUpdate<T, Member>};
}
template <class T, auto Member>
constexpr HandlerTableEntry CommandUpdateRangeEntry(IdFunction first, IdFunction end) {
  return {
      kEntryCommandUpdate, kTableUnresolved, kIdRange, first, end, &detail::InvokeCommandUpdate<T, Member>};
}
template <class T, auto Member>
constexpr HandlerTableEntry ObserverEventEntry(IdFunction event) {
  return {kEntryObserverEvent, kTableUnresolved, 0, event, nullptr, &detail::InvokeObserverEvent<T, Member>};
}
// Matches message ids that agree with the entry's id in the high 16 bits and in the bits of
// `mask` in the low 16 bits.
template <class T, auto Member>
constexpr HandlerTableEntry MessageEntry(IdFunction id, std::uint16_t mask) {
  return {kEntryMessage, kTableUnresolved, mask, id, nullptr, &detail::InvokeMessage<T, Member>};
}
constexpr HandlerTableEntry EndOfTable() { return {kEntryEnd, 0, 0, nullptr, nullptr, nullptr}; }

// Describes a request; finds the entries that answer it.
class EventTrigger {
 public:
  // The entry kind the trigger looks for.
  virtual std::uint8_t GetKind() const = 0;
  // Whether a (resolved) entry of that kind answers the request.
  virtual bool Matches(const HandlerTableEntry& entry) const = 0;

 protected:
  ~EventTrigger() = default;
};

class CommandTrigger final : public EventTrigger {
 public:
  // `kind` is kEntryCommand or kEntryCommandUpdate.
  CommandTrigger(std::uint32_t id, std::uint8_t kind) : mId(id), mKind(kind) {}
  std::uint8_t GetKind() const override { return mKind; }
  // Single id: equal. Range: entry id <= id < range end. Any other mode: false.
  bool Matches(const HandlerTableEntry& entry) const override;

 private:
  std::uint32_t mId;
  std::uint8_t mKind;
};

class MsgEventTrigger final : public EventTrigger {
 public:
  MsgEventTrigger(std::uint32_t id, std::uint32_t flags) : mId(id), mFlags(flags) {}
  std::uint8_t GetKind() const override { return kEntryMessage; }
  // (id AND mask) equals (entry id AND mask), the mask being 0xFFFF0000 with the entry's 16-bit
  // mask as its low half. The flags are not compared.
  bool Matches(const HandlerTableEntry& entry) const override;
  std::uint32_t Flags() const { return mFlags; }

 private:
  std::uint32_t mId;
  std::uint32_t mFlags;
};

class ObserverEventTrigger final : public EventTrigger {
 public:
  explicit ObserverEventTrigger(std::uint32_t event) : mEvent(event) {}
  std::uint8_t GetKind() const override { return kEntryObserverEvent; }
  bool Matches(const HandlerTableEntry& entry) const override;

 private:
  std::uint32_t mEvent;
};

// A walk over a table's entries.
class TableEntryAction {
 public:
  virtual void Apply(HandlerTableEntry& entry) = 0;

 protected:
  ~TableEntryAction() = default;
};

// Subscribes the observer to the subject for every observer-event entry (cookie 0).
class RegisterAction final : public TableEntryAction {
 public:
  RegisterAction(ISubject* subject, IObserver* observer) : mSubject(subject), mObserver(observer) {}
  void Apply(HandlerTableEntry& entry) override;

 private:
  ISubject* mSubject;
  IObserver* mObserver;
};

// The base through which a class exposes its table. Without a table: no entry is found and a
// walk does nothing.
class EventHandlerBase {
 public:
  // The first entry of the class's table that the trigger matches, or null; `object` receives
  // the object on which the entry's handler is called (null when nothing was found).
  virtual HandlerTableEntry* FindEntry(const EventTrigger& trigger, EventHandlerBase** object);
  // Applies the action to every entry of the table.
  virtual void ForEachEntry(TableEntryAction& action);

 protected:
  EventHandlerBase() = default;
  ~EventHandlerBase() = default;

  // FindEntry over `table` with this object as the handlers' object.
  HandlerTableEntry* FindIn(HandlerTableEntry* table, const EventTrigger& trigger, EventHandlerBase** object);
};

// Table operations and the dispatch operations called on a table's owner.
struct HandlerTable {
  // Calls every id function of the table and stores the ids, then clears kTableUnresolved on
  // the first entry. Nothing happens when the table is resolved already.
  static void Resolve(HandlerTableEntry* table);
  // The first entry in table order of the trigger's kind that it matches; null when none.
  static HandlerTableEntry* Find(HandlerTableEntry* table, const EventTrigger& trigger);
  // Applies the action to every entry up to the end entry.
  static void ForEach(HandlerTableEntry* table, TableEntryAction& action);
  // Every entry whose id has `oldBase` as its high 16 bits gets `newBase` there instead (the
  // range ends are left alone).
  static void RebaseCommandIds(HandlerTableEntry* table, std::uint16_t oldBase, std::uint16_t newBase);

  // 1 when no entry matches, else 0 after the handler ran.
  static std::int32_t DispatchCommand(EventHandlerBase* owner, std::uint32_t id);
  static std::int32_t DispatchCommandUpdate(EventHandlerBase* owner, std::uint32_t id, void* state);
  // 0 when no entry matches (or no message is given); else 1 when the handler answered 0, and 0
  // when it answered anything else.
  static std::int32_t DispatchMessage(EventHandlerBase* owner, IMessage* message);
  static void DispatchObserverEvent(EventHandlerBase* owner, ISubject* source, std::uint32_t event,
                                    std::int32_t cookie, std::int64_t param);
};

// Subscribes `observer` to `subject` once for each observer-event entry of the owner's table,
// in table order, with cookie 0; S_OK. E_POINTER when something is null.
HRESULT RegisterHandlerTable(EventHandlerBase* owner, IObserver* observer, ISubject* subject);

}  // namespace KEP
