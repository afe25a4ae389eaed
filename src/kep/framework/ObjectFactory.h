// The object factory: the registry of class objects by class id. It creates components through
// them, lists the class objects of a category and keeps the category names stamped on
// registrations.
#pragma once

#include <cstdint>
#include <map>

#include "base/util/Array.h"
#include "kep/core/FrameworkPart.h"
#include "kep/framework/ClassObject.h"
#include "kep/string/KEPString.h"
#include "platform/Com.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

struct IObjectFactory : IUnknown {
  // {6449F16C-71A9-4A28-BEFD-2EA04B833807}
  static constexpr IID kIid{0x6449F16C, 0x71A9, 0x4A28, {0xBE, 0xFD, 0x2E, 0xA0, 0x4B, 0x83, 0x38, 0x07}};

  // A new instance of the class answered for riid (through the class's IGenericClassObject);
  // `outer` for aggregation or null. E_FAIL when the class id is not registered or its class
  // object cannot create instances; E_POINTER for a null ppv.
  virtual HRESULT CreateInstance(IUnknown* outer, KEPId classId, REFIID riid, void** ppv) = 0;
  // A new object of the class read from `stream` through its IPersistClassObject. E_FAIL for an
  // unknown class id; the class object's QueryInterface failure when it is not persistable.
  virtual HRESULT CreateObject(KEPId classId, IBinInStream* stream, IPersistObject** out) = 0;
  // The class object of the class id answered for riid; E_FAIL when not registered.
  virtual HRESULT GetClassObject(KEPId classId, REFIID riid, void** ppv) = 0;
  // Registers the class object under its class id with the current category; E_FAIL for null or
  // when the class id is registered already (the first registration stays).
  virtual HRESULT RegisterClassObject(IKEPClassObject* classObject) = 0;
  virtual HRESULT Unsupported1() = 0;  // E_NOTIMPL
  // Registers every class object the enumerator gives; S_OK.
  virtual HRESULT RegisterAll(IEnumClassObjects* classObjects) = 0;
  virtual HRESULT Unsupported2() = 0;  // E_NOTIMPL
  // The class objects whose category GUID matches `category` (both null, or equal GUIDs), in
  // ascending class id; S_OK.
  virtual HRESULT EnumCategory(const GUID* category, IEnumClassObjects** out) = 0;
  // Drops every registration; the category names stay.
  virtual HRESULT Clear() = 0;
  // Appends a category name and makes it current.
  virtual HRESULT AddCategory(KEP::IOVAString* name) = 0;
  // Makes category 0 ("Default") current.
  virtual HRESULT ResetCategory() = 0;
  // The category index a class was registered with; E_FAIL when not registered.
  virtual HRESULT GetCategoryIndex(KEPId classId, std::int32_t* index) = 0;
  // The name of a category, one new reference; E_FAIL for an index past the names.
  virtual HRESULT GetCategoryName(std::int32_t index, KEP::IOVAString** name) = 0;
  // The number of registrations whose category GUID matches, as EnumCategory.
  virtual HRESULT CountCategory(const GUID* category, std::int32_t* count) = 0;

 protected:
  ~IObjectFactory() = default;
};

namespace KEPCore {

// The framework's object factory part. Its IUnknown operations are those of its owner (the
// framework object). The registrations and category names are guarded by the framework lock;
// class objects are called with the lock released.
class ObjectFactoryImpl final : public FrameworkPart<IObjectFactory> {
 public:
  // Starts with no registrations and the category list {"Default"}.
  explicit ObjectFactoryImpl(IUnknown* owner);
  ObjectFactoryImpl(const ObjectFactoryImpl&) = delete;
  ObjectFactoryImpl& operator=(const ObjectFactoryImpl&) = delete;
  ~ObjectFactoryImpl();

  HRESULT CreateInstance(IUnknown* outer, KEPId classId, REFIID riid, void** ppv) override;
  HRESULT CreateObject(KEPId classId, IBinInStream* stream, IPersistObject** out) override;
  HRESULT GetClassObject(KEPId classId, REFIID riid, void** ppv) override;
  HRESULT RegisterClassObject(IKEPClassObject* classObject) override;
  HRESULT Unsupported1() override { return E_NOTIMPL; }
  HRESULT RegisterAll(IEnumClassObjects* classObjects) override;
  HRESULT Unsupported2() override { return E_NOTIMPL; }
  HRESULT EnumCategory(const GUID* category, IEnumClassObjects** out) override;
  HRESULT Clear() override;
  HRESULT AddCategory(KEP::IOVAString* name) override;
  HRESULT ResetCategory() override;
  HRESULT GetCategoryIndex(KEPId classId, std::int32_t* index) override;
  HRESULT GetCategoryName(std::int32_t index, KEP::IOVAString** name) override;
  HRESULT CountCategory(const GUID* category, std::int32_t* count) override;

 private:
  struct Entry {
    rw::ComPtr<IKEPClassObject> classObject;
    const GUID* category;
    std::int32_t categoryIndex;
  };

  rw::ComPtr<IKEPClassObject> Find(KEPId classId);
  static bool SameCategory(const GUID* a, const GUID* b);

  std::map<KEPId, Entry> mRegistrations;
  utl::Array<KEP::String> mCategoryNames{0, 8};
  std::int32_t mCurrentCategory = 0;
};

// The object factory as a component of its own: its own reference count (and a module lock while
// it lives), and registrations and category names apart from the framework's factory, which is
// the one the system uses. The last Release destroys it and releases its class objects.
class CObjectFactory : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IObjectFactory {
 public:
  HRESULT CreateInstance(IUnknown* outer, KEPId classId, REFIID riid, void** ppv) override {
    return mFactory.CreateInstance(outer, classId, riid, ppv);
  }
  HRESULT CreateObject(KEPId classId, IBinInStream* stream, IPersistObject** out) override {
    return mFactory.CreateObject(classId, stream, out);
  }
  HRESULT GetClassObject(KEPId classId, REFIID riid, void** ppv) override {
    return mFactory.GetClassObject(classId, riid, ppv);
  }
  HRESULT RegisterClassObject(IKEPClassObject* classObject) override {
    return mFactory.RegisterClassObject(classObject);
  }
  HRESULT Unsupported1() override { return mFactory.Unsupported1(); }
  HRESULT RegisterAll(IEnumClassObjects* classObjects) override {
    return mFactory.RegisterAll(classObjects);
  }
  HRESULT Unsupported2() override { return mFactory.Unsupported2(); }
  HRESULT EnumCategory(const GUID* category, IEnumClassObjects** out) override {
    return mFactory.EnumCategory(category, out);
  }
  HRESULT Clear() override { return mFactory.Clear(); }
  HRESULT AddCategory(KEP::IOVAString* name) override { return mFactory.AddCategory(name); }
  HRESULT ResetCategory() override { return mFactory.ResetCategory(); }
  HRESULT GetCategoryIndex(KEPId classId, std::int32_t* index) override {
    return mFactory.GetCategoryIndex(classId, index);
  }
  HRESULT GetCategoryName(std::int32_t index, KEP::IOVAString** name) override {
    return mFactory.GetCategoryName(index, name);
  }
  HRESULT CountCategory(const GUID* category, std::int32_t* count) override {
    return mFactory.CountCategory(category, count);
  }

 protected:
  CObjectFactory() = default;
  ~CObjectFactory() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<CObjectFactory, IObjectFactory>(); }

 private:
  // The registry itself, without an owner: it is never handed out, so identity and lifetime are
  // this component's.
  ObjectFactoryImpl mFactory{nullptr};
};

}  // namespace KEPCore
