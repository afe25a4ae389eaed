// The two registration lists of static registrars and the run-time type names of classes.
#include "kep/framework/ClassObject.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "kep/framework/ObjectFactory.h"

// The lists are constant-initialised, so registrars of libraries loaded before this one find them
// ready, and nothing in them is destroyed at exit before the registrars are.
struct ClassObjectLists {
  struct List {
    KEPClassObject* head = nullptr;
    KEPClassObject* tail = nullptr;
  };

  std::mutex lock;
  List statics;
  List core;

  List& ListOf(const KEPClassObject& node) { return node.mCore ? core : statics; }

  void Link(KEPClassObject* node) {
    std::lock_guard<std::mutex> guard(lock);
    List& list = ListOf(*node);
    node->mPrev = list.tail;
    node->mNext = nullptr;
    if (list.tail != nullptr) {
      list.tail->mNext = node;
    } else {
      list.head = node;
    }
    list.tail = node;
  }

  void Unlink(KEPClassObject* node) {
    std::lock_guard<std::mutex> guard(lock);
    List& list = ListOf(*node);
    if (node->mPrev != nullptr) {
      node->mPrev->mNext = node->mNext;
    } else if (list.head == node) {
      list.head = node->mNext;
    }
    if (node->mNext != nullptr) {
      node->mNext->mPrev = node->mPrev;
    } else if (list.tail == node) {
      list.tail = node->mPrev;
    }
    node->mNext = node->mPrev = nullptr;
  }

  // The class objects that the nodes of one list make now, in list order (for the core list,
  // stably sorted by core order). Made under the lock, so that no node is destroyed meanwhile;
  // registered after it is released.
  std::vector<rw::ComPtr<IKEPClassObject>> MakeClassObjects(bool coreList) {
    std::vector<std::pair<int, rw::ComPtr<IKEPClassObject>>> made;
    {
      std::lock_guard<std::mutex> guard(lock);
      for (KEPClassObject* node = (coreList ? core : statics).head; node != nullptr; node = node->mNext) {
        made.emplace_back(node->mCoreOrder, node->GetClassObject());
      }
    }
    std::stable_sort(made.begin(), made.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<rw::ComPtr<IKEPClassObject>> result;
    result.reserve(made.size());
    for (auto& entry : made) result.push_back(std::move(entry.second));
    return result;
  }

  static ClassObjectLists& Get() {
    static constinit ClassObjectLists sLists;
    return sLists;
  }
};

KEPClassObject::KEPClassObject() { ClassObjectLists::Get().Link(this); }

KEPClassObject::KEPClassObject(int coreOrder) : mCoreOrder(coreOrder), mCore(true) {
  ClassObjectLists::Get().Link(this);
}

KEPClassObject::~KEPClassObject() { ClassObjectLists::Get().Unlink(this); }

namespace KEPCore {

namespace {

void RegisterAllOf(IObjectFactory* factory, bool coreList) {
  if (!RW_ASSERT(factory != nullptr)) return;
  for (const rw::ComPtr<IKEPClassObject>& classObject : ClassObjectLists::Get().MakeClassObjects(coreList)) {
    if (classObject) factory->RegisterClassObject(classObject.get());
  }
}

}  // namespace

void RegisterStaticClassObjectsWith(IObjectFactory* factory) { RegisterAllOf(factory, false); }

void RegisterCoreClasses(IObjectFactory* factory) { RegisterAllOf(factory, true); }

std::string RuntimeTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return std::string("class ") + (status == 0 && demangled ? demangled.get() : type.name());
}

}  // namespace KEPCore
