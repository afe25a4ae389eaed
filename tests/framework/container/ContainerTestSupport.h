// Helpers of the container tests: observers that log every call and a named component.
#pragma once

#include <string>
#include <vector>

#include "framework/container/ContainerImpl.h"
#include "framework/store/StoreTestSupport.h"
#include "kep/string/KEPString.h"
#include "platform/CompilerWarnings.h"

namespace rw::test {

using Log = std::vector<std::string>;

// Each call makes a new master container and hands it out as IContainer.
inline ComPtr<KEPCore::IContainer> MakeMaster() { return ComObject<KEPCore::COMMasterIndex>::Create(); }

// Logs the index observer calls: "inserted 2", "removed 0", "reset", "changed 1 h" (h: replaced).
class IndexLog : public ComObjectRootEx<SingleThreadModel>, public KEPCore::IIndexObserver {
 public:
  // Only the position is logged; the index and the object are ignored.
  HRESULT OnInserted(KEPCore::IIndex*, int position, IUnknown*) override {
    return Put("inserted " + std::to_string(position));
  }
  HRESULT OnRemoved(KEPCore::IIndex*, int position, IUnknown*) override {
    return Put("removed " + std::to_string(position));
  }
  HRESULT OnReset(KEPCore::IIndex*) override { return Put("reset"); }
  RW_BEGIN_IGNORE_GCC12_RESTRICT
  HRESULT OnChanged(KEPCore::IIndex*, int position, int hint) override {
    return Put("changed " + std::to_string(position) +
               (hint == KEPCore::kHintReplaced ? " h" : " " + std::to_string(hint)));
  }
  RW_END_IGNORE_GCC12_RESTRICT

 protected:
  explicit IndexLog(Log* log) : mLog(log) {}
  ~IndexLog() = default;
  static auto InterfaceMap() { return InterfaceMapOf<IndexLog, KEPCore::IIndexObserver>(); }

 private:
  // Prefixes "i:" so the index entries can be told from the array entries in a shared log; always
  // answers S_OK.
  HRESULT Put(const std::string& text) {
    mLog->push_back("i:" + text);
    return S_OK;
  }
  // Not owned; the log must outlive the observer.
  Log* mLog;
};

// Logs the array observer calls: "a:begin-insert 2", "a:end-insert", ...
class ArrayLog : public ComObjectRootEx<SingleThreadModel>, public KEPCore::IArrayObserver {
 public:
  // Logs position and count as "begin-insert 3x1".
  HRESULT OnBeginInsert(KEPCore::IIndex*, int position, int count) override {
    return Put("begin-insert " + std::to_string(position) + "x" + std::to_string(count));
  }
  HRESULT OnEndInsert(KEPCore::IIndex*) override { return Put("end-insert"); }
  HRESULT OnBeginRemove(KEPCore::IIndex*, int position, int count) override {
    return Put("begin-remove " + std::to_string(position) + "x" + std::to_string(count));
  }
  HRESULT OnEndRemove(KEPCore::IIndex*) override { return Put("end-remove"); }
  HRESULT OnBeginReset(KEPCore::IIndex*) override { return Put("begin-reset"); }
  HRESULT OnEndReset(KEPCore::IIndex*) override { return Put("end-reset"); }

 protected:
  explicit ArrayLog(Log* log) : mLog(log) {}
  ~ArrayLog() = default;
  static auto InterfaceMap() { return InterfaceMapOf<ArrayLog, KEPCore::IArrayObserver>(); }

 private:
  // Prefixes "a:" and always answers S_OK.
  HRESULT Put(const std::string& text) {
    mLog->push_back("a:" + text);
    return S_OK;
  }
  Log* mLog;
};

// A component that holds one name string, settable through SetName and read back through GetName.
class Named : public ComObjectRootEx<SingleThreadModel>, public KEPCore::INamedObject {
 public:
  HRESULT SetName(KEP::IOVAString* name) override {
    // Stores a KEP::String built from the interface passed in.
    mName = KEP::String(name);
    return S_OK;
  }
  HRESULT GetName(KEP::IOVAString** name) override {
    *name = mName.GetInterface();
    return S_OK;
  }

 protected:
  explicit Named(const char* name) : mName(name) {}
  ~Named() = default;
  static auto InterfaceMap() { return InterfaceMapOf<Named, KEPCore::INamedObject>(); }

 private:
  KEP::String mName;
};

// The values of a container's objects in order.
inline std::vector<int> Values(KEPCore::IIndex* container) {
  // GetCount's result is not checked; if it fails, count stays 0 and the vector is empty.
  int count = 0;
  container->GetCount(&count);
  std::vector<int> values;
  for (int p = 0; p < count; ++p) {
    ComPtr<IUnknown> object;
    // Return codes are ignored; each object's value is read through ValueOf in position order.
    container->GetAt(static_cast<std::uint32_t>(p), GetterAddRefs(object));
    values.push_back(ValueOf(object.get()));
  }
  return values;
}

}  // namespace rw::test
