// Class objects: the interfaces through which components are created by class id, the templates
// from which class objects are made, and the static registrars that make class objects available
// from framework start-up.
//
// A component class T with a class id `static constexpr KEPId kClassId` gets a class object from
// one of the templates: KEPClass<T> creates plain instances, KEPAggregatableClass<T> instances
// inside an aggregate, KEPPersistClass<T> also objects that read themselves from a binary
// stream. A static registrar hands that class object to the object factory at start-up:
//
//   static RegisterClassObject<KEPClass<MyComponent>> sMyComponentClass;
//
// Libraries above this one register the framework's core classes the same way, with
// RegisterCoreClass and the place of the class in the core registration order.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <typeinfo>

#include "kep/core/KEPId.h"
#include "kep/string/KEPString.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

struct IBinInStream;
struct IPersistObject;

// What every class object answers: its class id, its category GUID and its name.
struct IKEPClassObject : IUnknown {
  // {3517B907-7817-4DAA-899E-5F53BD7BE8B7}
  static constexpr IID kIid{0x3517B907, 0x7817, 0x4DAA, {0x89, 0x9F, 0x5F, 0x53, 0xBD, 0x7B, 0xE8, 0xB7}};
  virtual HRESULT GetClassId(KEPId* id) = 0;
  // The class's category GUID, null when the class has none. The GUID lives as long as the class
  // object.
  virtual HRESULT GetClassData(const GUID** data) = 0;
  // The name, one new reference.
  virtual HRESULT GetName(KEP::IOVAString** name) = 0;

 protected:
  ~IKEPClassObject() = default;
};

// A class object that creates instances.
struct IGenericClassObject : IKEPClassObject {
  // {86122BBB-9B90-4593-A15A-BEA73EB818BB}
  static constexpr IID kIid{0x86122BBB, 0x9B90, 0x4593, {0xA1, 0x5A, 0xBE, 0xA7, 0x3E, 0xB8, 0x18, 0xBB}};
  // A new instance answered for riid; `outer` is the outer object of an aggregate or null.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;

 protected:
  ~IGenericClassObject() = default;
};

// A class object that also creates objects from a binary input stream.
struct IPersistClassObject : IGenericClassObject {
  // {1DEC588A-D0B7-4A4D-A41E-68E4E4D599CB}
  static constexpr IID kIid{0x1DEC588A, 0xD0B7, 0x4A4D, {0xA4, 0x1E, 0x68, 0xE4, 0xE4, 0xD5, 0x99, 0xCB}};
  // A new object of the class that has read its own data from `stream`, handed out with one
  // reference. The object's Load result on failure (nothing is handed out).
  virtual HRESULT CreateObject(KEPId classId, IBinInStream* stream, IPersistObject** out) = 0;

 protected:
  ~IPersistClassObject() = default;
};

// Enumerates class objects (the classes of one category).
struct IEnumClassObjects : IUnknown {
  // {42D2BAC6-6A8F-476D-A95D-F63FAA61E24D}
  static constexpr IID kIid{0x42D2BAC6, 0x6A8F, 0x476D, {0xA9, 0x5D, 0xF6, 0x3F, 0xAA, 0x61, 0xE2, 0x4D}};
  virtual HRESULT Next(ULONG count, IKEPClassObject** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumClassObjects** out) = 0;

 protected:
  ~IEnumClassObjects() = default;
};

struct IObjectFactory;

namespace KEPCore {

// The run-time type name of a class as the class objects report it: "class " followed by the
// namespace-qualified class name.
std::string RuntimeTypeName(const std::type_info& type);

}  // namespace KEPCore

// A static registrar: a node of one of the two process-wide registration lists, linked in when it
// is constructed and unlinked when it is destroyed. The framework walks the static class-object
// list at start-up (in construction order) and then the core class list (in core order), and
// registers the class object that each node makes with the object factory.
class KEPClassObject {
 public:
  KEPClassObject(const KEPClassObject&) = delete;
  KEPClassObject& operator=(const KEPClassObject&) = delete;
  virtual ~KEPClassObject();

  // A new class object, one reference held by the caller.
  virtual rw::AlreadyAddRefed<IKEPClassObject> GetClassObject() = 0;

 protected:
  // A node of the static class-object list.
  KEPClassObject();
  // A node of the core class list, registered in ascending `coreOrder` (ties in construction
  // order).
  explicit KEPClassObject(int coreOrder);

 private:
  friend struct ClassObjectLists;

  KEPClassObject* mNext = nullptr;
  KEPClassObject* mPrev = nullptr;
  int mCoreOrder = 0;
  bool mCore = false;
};

namespace KEPCore {

// Registers, with `factory`, the class object of every node of the static class-object list, in
// the order the nodes were constructed. Results are ignored: a class id registered twice keeps
// the class object registered first.
void RegisterStaticClassObjectsWith(IObjectFactory* factory);

// Registers, with `factory`, the class object of every node of the core class list, in core
// order. Core classes whose library is not loaded are simply absent: asking the factory for them
// fails as for any unknown class id.
void RegisterCoreClasses(IObjectFactory* factory);

}  // namespace KEPCore

// The common base of class objects whose interface is I: the class id, the category GUID and
// the name. Class objects can be handed to other threads (the factory gives them out to whoever
// asks), so their count is thread-safe.
template <class I>
class KEPClassObjectBase : public rw::ComObjectRootEx<rw::MultiThreadModel>, public I {
 public:
  HRESULT GetClassId(KEPId* id) override {
    if (id == nullptr) return E_POINTER;
    *id = mClassId;
    return S_OK;
  }
  HRESULT GetClassData(const GUID** data) override {
    if (data == nullptr) return E_POINTER;
    *data = mClassData;
    return S_OK;
  }
  HRESULT GetName(KEP::IOVAString** name) override {
    if (name == nullptr) return E_POINTER;
    *name = mName.GetInterface();
    return S_OK;
  }

 protected:
  KEPClassObjectBase(KEPId classId, KEP::String name, const GUID* classData = nullptr)
      : mClassData(classData), mName(std::move(name)), mClassId(classId) {}
  ~KEPClassObjectBase() = default;

 private:
  const GUID* mClassData;
  KEP::String mName;
  KEPId mClassId;
};

// The class id and name of component class T: T::kClassId and its run-time type name.
template <class T>
struct TRAITSFromClass {
  using Class = T;
  static constexpr KEPId kClassId = T::kClassId;
  static KEP::String Name() { return KEP::String(KEPCore::RuntimeTypeName(typeid(T))); }
};

namespace KEPCore::detail {

// A new plain T answered for riid: E_POINTER for a null ppv, E_FAIL with an outer object (plain
// classes cannot be aggregated), else T's QueryInterface result (nothing left alive on failure).
template <class T>
HRESULT CreatePlain(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return E_FAIL;
  return rw::ComObject<T>::CreateInstance(riid, ppv);
}

}  // namespace KEPCore::detail

// Class objects of plain components: name and id from the traits.
template <class Traits>
class KEPClassFromTRAITS : public KEPClassObjectBase<IGenericClassObject> {
 protected:
  KEPClassFromTRAITS() : KEPClassObjectBase<IGenericClassObject>(Traits::kClassId, Traits::Name()) {}
  ~KEPClassFromTRAITS() = default;
};

// The class object of plain component T: instances cannot be aggregated.
template <class T>
class KEPClass : public KEPClassFromTRAITS<TRAITSFromClass<T>> {
 public:
  // E_POINTER for a null ppv; E_FAIL with an outer object; else a new T answered for riid
  // (E_NOINTERFACE, and nothing left alive, when T does not answer it).
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return KEPCore::detail::CreatePlain<T>(outer, riid, ppv);
  }

 protected:
  ~KEPClass() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<KEPClass, IGenericClassObject, IKEPClassObject>(); }
};

// Class objects of components that live only inside an aggregate.
template <class Traits>
class KEPAggClassFromTraits : public KEPClassObjectBase<IGenericClassObject> {
 protected:
  KEPAggClassFromTraits() : KEPClassObjectBase<IGenericClassObject>(Traits::kClassId, Traits::Name()) {}
  ~KEPAggClassFromTraits() = default;
};

// The class object of aggregatable component T.
template <class T>
class KEPAggregatableClass : public KEPAggClassFromTraits<TRAITSFromClass<T>> {
 public:
  // E_POINTER for a null ppv; E_FAIL without an outer object; else the inner IUnknown of a new
  // aggregate in `outer`, one reference (riid is not consulted: the outer object asks the inner
  // IUnknown for T's interfaces). E_OUTOFMEMORY when it cannot be made.
  HRESULT CreateInstance(IUnknown* outer, REFIID, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer == nullptr) return E_FAIL;
    try {
      *ppv = rw::ComAggObject<T>::Create(outer).take();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 protected:
  ~KEPAggregatableClass() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<KEPAggregatableClass, IGenericClassObject, IKEPClassObject>();
  }
};

namespace KEPCore::detail {

// Makes a T, lets it read itself from the stream and hands out its persistence interface. A
// template over the stream and persistence interfaces so that it is compiled where they are
// complete (in the library that defines the persistent class).
template <class T, class Stream, class Persist>
HRESULT CreatePersistent(Stream* stream, Persist** out) {
  rw::ComPtr<rw::ComObject<T>> object;
  try {
    object = rw::ComObject<T>::Create();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = object->Load(stream);
  if (FAILED(hr)) return hr;
  Persist* persist = object.get();
  persist->AddRef();
  *out = persist;
  return S_OK;
}

}  // namespace KEPCore::detail

// Class objects of persistent components.
template <class Traits>
class KEPPersistClassFromTRAITS : public KEPClassObjectBase<IPersistClassObject> {
 protected:
  KEPPersistClassFromTRAITS() : KEPClassObjectBase<IPersistClassObject>(Traits::kClassId, Traits::Name()) {}
  ~KEPPersistClassFromTRAITS() = default;
};

// The class object of persistent component T (which implements IPersistObject).
template <class T>
class KEPPersistClass : public KEPPersistClassFromTRAITS<TRAITSFromClass<T>> {
 public:
  // As KEPClass: plain instances only.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return KEPCore::detail::CreatePlain<T>(outer, riid, ppv);
  }
  // E_POINTER for a null out; else a new T that has loaded itself from `stream`, or the failure
  // of its Load (the object is destroyed again).
  HRESULT CreateObject(KEPId, IBinInStream* stream, IPersistObject** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return KEPCore::detail::CreatePersistent<T>(stream, out);
  }

 protected:
  ~KEPPersistClass() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<KEPPersistClass, IPersistClassObject, IGenericClassObject, IKEPClassObject>();
  }
};

// A static registrar of class object C (a class built on KEPClassObjectBase): makes C available
// from framework start-up.
template <class C>
class RegisterClassObject final : public KEPClassObject {
 public:
  RegisterClassObject() = default;
  rw::AlreadyAddRefed<IKEPClassObject> GetClassObject() override { return rw::ComObject<C>::Create(); }
};

// A static registrar of one of the framework's core classes: C is registered after the static
// class objects, at place `coreOrder` of the core registration order.
template <class C>
class RegisterCoreClass final : public KEPClassObject {
 public:
  explicit RegisterCoreClass(int coreOrder) : KEPClassObject(coreOrder) {}
  rw::AlreadyAddRefed<IKEPClassObject> GetClassObject() override { return rw::ComObject<C>::Create(); }
};
