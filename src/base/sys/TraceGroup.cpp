// Trace groups and the logger between them and the trace system.
#include "base/sys/TraceGroup.h"

#include <mutex>

#include "base/trace/TraceSys.h"
#include "platform/Assert.h"
#include "platform/Text.h"

namespace sys::trace {

void TraceSysImp::TraceEx(TraceGroup& group, unsigned, const char*, std::int32_t) {
  std::lock_guard lock(mLock);
  group.Id();
}

// Flush and FlushEx call this, usually while the caller holds the group's lock. The locks are
// therefore taken as group lock, then this logger lock, then the trace-system lock inside
// TraceSysTrace. The level is narrowed to the trace system's signed type.
void TraceSysImp::Trace(TraceGroup& group, unsigned level, const char* text) {
  std::lock_guard lock(mLock);
  TraceSysTrace(group.Id(), static_cast<std::int32_t>(level), text);
}

// A function-local static is built on its first call. Group statics in other files, built at load
// time before this file's statics, still get a working logger.
TraceLogger* GetTraceLogger() {
  static TraceSysImp logger;
  return &logger;
}

}  // namespace sys::trace

TraceGroup::TraceGroup() : TraceGroup("Unmaned-Group", 1) {}

TraceGroup::TraceGroup(const std::string& name, std::uint8_t defaultEnabled)
    : mLogger(sys::trace::GetTraceLogger()), mName(name), mDefaultEnabled(defaultEnabled) {
  Register();
}

// A child group does not register here. Its first Id or IsEnabled call does, and that registers
// the parent first through mParent->Id().
TraceGroup::TraceGroup(TraceGroup& parent, const std::string& name, std::uint8_t defaultEnabled)
    : mLogger(sys::trace::GetTraceLogger()), mName(name), mParent(&parent), mDefaultEnabled(defaultEnabled) {}

namespace {

// UTF-8 of a group name given as UTF-16; a lone surrogate becomes U+FFFD rather than failing the
// construction of a static.
std::string NameFromText(std::u16string_view name) {
  std::u16string units(name);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    // A high unit is kept only with a following low unit. For example, {0xD800, 'a'} becomes
    // {U+FFFD, 'a'}, and a low unit on its own becomes U+FFFD as well.
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;  // a well-formed pair
    } else if (high || low) {
      units[i] = u'\uFFFD';
    }
  }
  return rw::text::EncodeUtf8(units);
}

}  // namespace

TraceGroup::TraceGroup(std::u16string_view name, std::uint8_t defaultEnabled)
    : TraceGroup(NameFromText(name), defaultEnabled) {}

TraceGroup::TraceGroup(TraceGroup& parent, std::u16string_view name, std::uint8_t defaultEnabled)
    : TraceGroup(parent, NameFromText(name), defaultEnabled) {}

void TraceGroup::Register() {
  // RegisterOnce and Rename call this with the lock already held, so the same thread takes it a
  // second time.
  std::lock_guard lock(*this);
  const tv::tracesys::TraceFlag* flag = nullptr;
  const std::uint32_t id = mParent
                               ? TraceSysRegisterChildGroup(mParent->Id(), mName, mDefaultEnabled != 0, flag)
                               : TraceSysRegisterGroup(mName, mDefaultEnabled != 0, flag);
  mGroupId.store(id, std::memory_order_relaxed);
  mEnabledFlag.store(flag, std::memory_order_relaxed);
  // This release store pairs with the acquire load in RegisterOnce. A thread that sees mRegistered
  // true also sees the id and flag stored above.
  mRegistered.store(true, std::memory_order_release);
}

void TraceGroup::RegisterOnce() {
  // This is the lock-free fast path once registered. The second check under the lock keeps two
  // threads from both registering.
  if (mRegistered.load(std::memory_order_acquire)) return;
  std::lock_guard lock(*this);
  if (!mRegistered.load(std::memory_order_relaxed)) Register();
}

std::uint32_t TraceGroup::Id() {
  RegisterOnce();
  return mGroupId.load(std::memory_order_relaxed);
}

bool TraceGroup::IsEnabled() {
  RegisterOnce();
  const tv::tracesys::TraceFlag* flag = mEnabledFlag.load(std::memory_order_relaxed);
  // The flag points at the trace system's own switch and is read without a lock. A null flag
  // counts as disabled.
  return flag != nullptr && flag->load(std::memory_order_relaxed) != 0;
}

std::ostream& TraceGroup::Stream() {
  // clear resets the error state that a filled buffer left from the previous record. Rewind then
  // moves writing back to the buffer's start.
  mStream.clear();
  RW_ASSERT_MSG(!mStream.bad(), "!mStream.bad()");
  mStreamBuffer.Rewind();
  return mStream;
}

void TraceGroup::WriteLine(unsigned level, std::string_view text) {
  if (!IsEnabled()) return;
  std::lock_guard lock(*this);
  // The group lock keeps another thread from rewinding the shared buffer between the write and the
  // flush.
  Stream() << text << '\0';
  Flush(level);
}

void TraceGroup::Flush(unsigned level) {
  RegisterOnce();
  mStreamBuffer.Terminate();
  // A full buffer keeps its text. A 5000-character text stops at 4096 characters, Terminate writes
  // nothing, and this line leaves 4095 characters.
  mBuffer[kBufferSize - 1] = '\0';
  mLogger->Trace(*this, level, mBuffer);
}

void TraceGroup::FlushEx(unsigned level, std::int32_t extra) {
  RegisterOnce();
  mStreamBuffer.Terminate();
  mBuffer[kBufferSize - 1] = '\0';
  mLogger->TraceEx(*this, level, mBuffer, extra);
}

// The id is read without RegisterOnce, so a child group not yet used passes kInvalidGroupId.
void TraceGroup::Enable(bool on) { TraceSysEnableGroup(mGroupId.load(std::memory_order_relaxed), on); }

void TraceGroup::Rename(const std::string& name) {
  std::lock_guard lock(*this);
  mName = name;
  // With no parent, the new name registers as a top-level group.
  mParent = nullptr;
  mDefaultEnabled = 1;
  Register();
}
