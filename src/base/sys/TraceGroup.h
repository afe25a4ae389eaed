// The front end of the trace system: named, lockable trace groups with their own text buffer,
// and the logger that takes their flushed records to the trace system.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/sys/CriticalSection.h"
#include "base/trace/TraceGroups.h"

class TraceGroup;

namespace sys::trace {

// Receives the records that groups flush.
class TraceLogger {
 public:
  virtual void TraceEx(TraceGroup& group, unsigned level, const char* text, std::int32_t extra) = 0;
  virtual void Trace(TraceGroup& group, unsigned level, const char* text) = 0;

 protected:
  ~TraceLogger() = default;
};

// Passes records to the trace system under the logger lock.
class TraceSysImp : public TraceLogger {
 public:
  void TraceEx(TraceGroup& group, unsigned level, const char* text, std::int32_t extra) override;
  void Trace(TraceGroup& group, unsigned level, const char* text) override;

 private:
  sys::CriticalSection mLock;
};

// The process-wide logger, created on first use.
TraceLogger* GetTraceLogger();

}  // namespace sys::trace

// A named trace group. Groups are statics that live for the whole process. The lock of the group
// is its CriticalSection base. One record is written like this:
//   if (group.IsEnabled()) {          // a disabled group builds no text
//     std::lock_guard lock(group);
//     group.Stream() << "text" << '\0';
//     group.Flush(3);                 // 1 error, 2 warning, 3 information
//   }
// or, for a text already made, group.WriteLine(3, text).
class TraceGroup : public sys::CriticalSection {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // Registers under the name "Unmaned-Group", enabled by default.
  TraceGroup();
  // Registers the dotted name at once; a name registered before keeps its id and switches.
  TraceGroup(const std::string& name, std::uint8_t defaultEnabled);
  // Registers parent path + "." + name on first use.
  TraceGroup(TraceGroup& parent, const std::string& name, std::uint8_t defaultEnabled);
  // The same two forms with the name as UTF-16 text (a KEP text's View()); the group keeps the
  // name as UTF-8. A unit that is no part of a well-formed text becomes U+FFFD.
  TraceGroup(std::u16string_view name, std::uint8_t defaultEnabled);
  TraceGroup(TraceGroup& parent, std::u16string_view name, std::uint8_t defaultEnabled);
  TraceGroup(const TraceGroup&) = delete;
  TraceGroup& operator=(const TraceGroup&) = delete;

  void Register();
  std::uint32_t Id();
  // The effective switch; registers first when needed. Takes no lock once registered.
  bool IsEnabled();
  // The group's stream, emptied; text beyond 4095 characters is cut.
  std::ostream& Stream();
  // Sends the text written to the stream (NUL-terminated) with the level.
  void Flush(unsigned level);
  void FlushEx(unsigned level, std::int32_t extra);
  // Writes the text as one record with the level when the group is enabled, under its lock.
  void WriteLine(unsigned level, std::string_view text);
  // Sets the group's own switch (see TraceSys::EnableGroup). An unregistered group is reported.
  void Enable(bool on);
  // Registers a new name, enabled by default, and uses its id and switch from now on.
  void Rename(const std::string& name);

  const std::string& Name() const { return mName; }
  // Replaces the logger that receives this group's records (tests watch records with it).
  void SetLogger(sys::trace::TraceLogger* logger) { mLogger = logger; }

 private:
  // A stream buffer over mBuffer that cannot grow.
  class FixedBuffer : public std::streambuf {
   public:
    FixedBuffer(char* data, std::size_t size) { setp(data, data + size); }
    void Rewind() { setp(pbase(), epptr()); }
    // Ends the text where writing stopped (a caller that forgot its NUL still sends only its own
    // text); a full buffer is ended by Flush in its last character.
    void Terminate() {
      if (pptr() < epptr()) *pptr() = '\0';
    }
  };

  void RegisterOnce();

  char mBuffer[kBufferSize] = {};
  sys::trace::TraceLogger* mLogger;
  FixedBuffer mStreamBuffer{mBuffer, kBufferSize};
  std::ostream mStream{&mStreamBuffer};
  std::string mName;
  TraceGroup* mParent = nullptr;
  std::uint8_t mDefaultEnabled = 1;
  std::atomic<bool> mRegistered{false};
  std::atomic<std::uint32_t> mGroupId{tv::tracesys::TraceGroups::kInvalidGroupId};
  std::atomic<const tv::tracesys::TraceFlag*> mEnabledFlag{nullptr};
};
