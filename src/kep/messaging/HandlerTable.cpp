// Triggers, table walks and dispatch.
#include "kep/messaging/HandlerTable.h"

namespace KEP {

namespace {

// The two command kinds share a layout: modeOrMask holds the mode, and rangeEnd is used for
// ranges.
bool IsCommandKind(std::uint8_t kind) { return kind == kEntryCommand || kind == kEntryCommandUpdate; }

// A slot with no function resolves to 0.
std::uint64_t ResolvedId(EntryId id) { return id.function != nullptr ? id.function() : 0; }

}  // namespace

bool CommandTrigger::Matches(const HandlerTableEntry& entry) const {
  // For command kinds this field holds the mode. For example, with a range of 0x800E0000 to
  // 0x800E0010, id 0x800E0005 matches and 0x800E0010 does not.
  switch (entry.modeOrMask) {
    case kSingleId:
      return mId == entry.id.value;
    case kIdRange:
      return entry.id.value <= mId && mId < entry.rangeEnd.value;
    default:
      return false;
  }
}

bool MsgEventTrigger::Matches(const HandlerTableEntry& entry) const {
  // For example, entry id 0x80050012 with mask 0x00F0 gives a mask of 0xFFFF00F0. Message
  // 0x80050017 masks to 0x80050010, which equals the masked entry, so it matches. Message
  // 0x80050102 masks to 0x80050000, so it does not.
  const std::uint32_t mask = 0xFFFF0000u | entry.modeOrMask;
  return (mId & mask) == (static_cast<std::uint32_t>(entry.id.value) & mask);
}

bool ObserverEventTrigger::Matches(const HandlerTableEntry& entry) const { return mEvent == entry.id.value; }

void RegisterAction::Apply(HandlerTableEntry& entry) {
  // Other kinds are skipped. Subscribe's result is ignored, so one failure does not stop the walk.
  if (entry.kind != kEntryObserverEvent) return;
  mSubject->Subscribe(mObserver, static_cast<std::uint32_t>(entry.id.value), 0);
}

HandlerTableEntry* EventHandlerBase::FindEntry(const EventTrigger&, EventHandlerBase** object) {
  // This is the result for classes without a table: the null object makes Run return false.
  if (object != nullptr) *object = nullptr;
  return nullptr;
}

void EventHandlerBase::ForEachEntry(TableEntryAction&) {}

HandlerTableEntry* EventHandlerBase::FindIn(HandlerTableEntry* table, const EventTrigger& trigger,
                                            EventHandlerBase** object) {
  HandlerTableEntry* found = HandlerTable::Find(table, trigger);
  // The object is set only when an entry was found, so handlers always run on the object that owns
  // the table.
  if (object != nullptr) *object = found != nullptr ? this : nullptr;
  return found;
}

void HandlerTable::Resolve(HandlerTableEntry* table) {
  // Only the first entry's flag is read. Once the ids are stored, the unions hold values and not
  // functions, so this flag is what keeps a second pass from calling them.
  if (table == nullptr || (table[0].flags & kTableUnresolved) == 0) return;
  for (HandlerTableEntry* entry = table; entry->kind != kEntryEnd; ++entry) {
    if (IsCommandKind(entry->kind)) {
      entry->id.value = ResolvedId(entry->id);
      // Only ranges resolve rangeEnd; single-id entries leave it null.
      if (entry->modeOrMask == kIdRange) entry->rangeEnd.value = ResolvedId(entry->rangeEnd);
    } else if (entry->kind == kEntryObserverEvent || entry->kind == kEntryMessage) {
      entry->id.value = ResolvedId(entry->id);
    }
  }
  // The flag is cleared only after every entry has been written.
  table[0].flags = static_cast<std::uint8_t>(table[0].flags & ~kTableUnresolved);
}

HandlerTableEntry* HandlerTable::Find(HandlerTableEntry* table, const EventTrigger& trigger) {
  if (table == nullptr) return nullptr;
  // Each table operation resolves lazily first, so owners never need to call Resolve themselves.
  Resolve(table);
  const std::uint8_t kind = trigger.GetKind();
  for (HandlerTableEntry* entry = table; entry->kind != kEntryEnd; ++entry) {
    // The first match in table order wins, so a later overlapping entry is never reached for that
    // trigger.
    if (entry->kind == kind && trigger.Matches(*entry)) return entry;
  }
  return nullptr;
}

void HandlerTable::ForEach(HandlerTableEntry* table, TableEntryAction& action) {
  if (table == nullptr) return;
  Resolve(table);
  for (HandlerTableEntry* entry = table; entry->kind != kEntryEnd; ++entry) action.Apply(*entry);
}

void HandlerTable::RebaseCommandIds(HandlerTableEntry* table, std::uint16_t oldBase, std::uint16_t newBase) {
  if (table == nullptr) return;
  Resolve(table);
  for (HandlerTableEntry* entry = table; entry->kind != kEntryEnd; ++entry) {
    const auto id = static_cast<std::uint32_t>(entry->id.value);
    // This applies to entries of every kind. For example, 0x800E0005 rebased from 0x800E to 0x8100
    // becomes 0x81000005.
    if ((id >> 16) != oldBase) continue;
    entry->id.value = (static_cast<std::uint32_t>(newBase) << 16) | (id & 0xFFFFu);
  }
}

namespace {

// Finds the owner's entry for the trigger and runs its handler, writing the invoker's answer;
// false when nothing matched.
bool Run(EventHandlerBase* owner, const EventTrigger& trigger, const DispatchArgs& args,
         std::int32_t* answer) {
  if (owner == nullptr) return false;
  EventHandlerBase* object = nullptr;
  const HandlerTableEntry* entry = owner->FindEntry(trigger, &object);
  // A handler runs only when the entry, its invoker and the object are all present.
  if (entry == nullptr || entry->invoker == nullptr || object == nullptr) return false;
  *answer = entry->invoker(object, args);
  return true;
}

}  // namespace

std::int32_t HandlerTable::DispatchCommand(EventHandlerBase* owner, std::uint32_t id) {
  DispatchArgs args;
  args.id = id;
  std::int32_t answer = 0;
  // Command handlers' answers are ignored: the result is 0 when a handler ran and 1 when none did.
  return Run(owner, CommandTrigger(id, kEntryCommand), args, &answer) ? 0 : 1;
}

std::int32_t HandlerTable::DispatchCommandUpdate(EventHandlerBase* owner, std::uint32_t id, void* state) {
  DispatchArgs args;
  args.id = id;
  args.state = state;
  std::int32_t answer = 0;
  return Run(owner, CommandTrigger(id, kEntryCommandUpdate), args, &answer) ? 0 : 1;
}

std::int32_t HandlerTable::DispatchMessage(EventHandlerBase* owner, IMessage* message) {
  if (message == nullptr) return 0;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  // A failing GetId or GetFlags is treated like no match. The flags travel in the trigger, but
  // Matches does not compare them.
  if (FAILED(message->GetId(&id)) || FAILED(message->GetFlags(&flags))) return 0;
  DispatchArgs args;
  args.message = message;
  std::int32_t answer = 0;
  if (!Run(owner, MsgEventTrigger(id, flags), args, &answer)) return 0;
  // The handler's answer is inverted: a handler returning 0 yields 1, and anything else yields 0.
  return answer == 0 ? 1 : 0;
}

void HandlerTable::DispatchObserverEvent(EventHandlerBase* owner, ISubject* source, std::uint32_t event,
                                         std::int32_t, std::int64_t param) {
  DispatchArgs args;
  args.id = event;
  args.source = source;
  args.param = param;
  std::int32_t answer = 0;
  // The result is discarded, so an event with no entry is silently ignored, and the cookie is
  // unused.
  Run(owner, ObserverEventTrigger(event), args, &answer);
}

HRESULT RegisterHandlerTable(EventHandlerBase* owner, IObserver* observer, ISubject* subject) {
  if (owner == nullptr || observer == nullptr || subject == nullptr) return E_POINTER;
  RegisterAction action(subject, observer);
  // The walk goes through the owner's ForEachEntry, so an owner that does not override it
  // subscribes nothing and still gets S_OK.
  owner->ForEachEntry(action);
  return S_OK;
}

}  // namespace KEP
