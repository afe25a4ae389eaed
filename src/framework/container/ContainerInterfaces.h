// The interfaces of containers: the layered client faces (IArray, IIndex, IOrderedIndex,
// IContainer), the observer interfaces a container calls, and the small interfaces it asks of
// the objects it holds.
#pragma once

#include <cstdint>

#include "framework/store/Index.h"
#include "kep/actions/Action.h"
#include "kep/string/IOVAString.h"
#include "platform/Com.h"

// The enumerator of IUnknown pointers (the standard COM interface).
struct IEnumUnknown : IUnknown {
  // {00000100-0000-0000-C000-000000000046}
  static constexpr IID kIid{0x00000100, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumUnknown** out) = 0;

 protected:
  ~IEnumUnknown() = default;
};

namespace KEPCore {

struct IIndex;

// Told about every change of a container, one position at a time or as a reset.
struct IIndexObserver : IUnknown {
  // {F033D939-C3A9-4021-A87A-C93A50DB6783}
  static constexpr IID kIid{0xF033D939, 0xC3A9, 0x4021, {0xA8, 0x7A, 0xC9, 0x3A, 0x50, 0xDB, 0x67, 0x83}};
  virtual HRESULT OnInserted(IIndex* container, int position, IUnknown* object) = 0;
  virtual HRESULT OnRemoved(IIndex* container, int position, IUnknown* object) = 0;
  virtual HRESULT OnReset(IIndex* container) = 0;
  // hint is kHintReplaced when a different object now stands at the position.
  virtual HRESULT OnChanged(IIndex* container, int position, int hint) = 0;

 protected:
  ~IIndexObserver() = default;
};

// Told before and after every change of a container (count is always 1).
struct IArrayObserver : IUnknown {
  // {3C1D8E57-0A2B-4F6C-8D19-7B5E2A40C6F1}
  static constexpr IID kIid{0x3C1D8E57, 0x0A2B, 0x4F6C, {0x8D, 0x19, 0x7B, 0x5E, 0x2A, 0x40, 0xC6, 0xF1}};
  virtual HRESULT OnBeginInsert(IIndex* container, int position, int count) = 0;
  virtual HRESULT OnEndInsert(IIndex* container) = 0;
  virtual HRESULT OnBeginRemove(IIndex* container, int position, int count) = 0;
  virtual HRESULT OnEndRemove(IIndex* container) = 0;
  virtual HRESULT OnBeginReset(IIndex* container) = 0;
  virtual HRESULT OnEndReset(IIndex* container) = 0;

 protected:
  ~IArrayObserver() = default;
};

struct IContainer;

// Asked by a master container's checks whether a change may be made; kept by the master until
// Close. Each operation answers S_OK to allow the change; any other answer refuses it and is
// what the check answers.
struct IContainerValidator : IUnknown {
  // {9E4B2A70-61C3-4D8F-B5E2-0C7A19F3D846}
  static constexpr IID kIid{0x9E4B2A70, 0x61C3, 0x4D8F, {0xB5, 0xE2, 0x0C, 0x7A, 0x19, 0xF3, 0xD8, 0x46}};
  virtual HRESULT CanInsert(IContainer* container, std::uint32_t position, IUnknown* object) = 0;
  virtual HRESULT CanRemove(IContainer* container, std::uint32_t position, IUnknown* object) = 0;
  virtual HRESULT CanReplace(IContainer* container, std::uint32_t position, IUnknown* oldObject,
                             IUnknown* newObject) = 0;
  virtual HRESULT CanSwap(IContainer* container, std::uint32_t a, IUnknown* objectA,
                          std::uint32_t b, IUnknown* objectB) = 0;

 protected:
  ~IContainerValidator() = default;
};

// An object with a name, found by IIndex::FindByName.
struct INamedObject : IUnknown {
  // {94717209-E5ED-4874-8481-5D71668EF8B4}
  static constexpr IID kIid{0x94717209, 0xE5ED, 0x4874, {0x84, 0x81, 0x5D, 0x71, 0x66, 0x8E, 0xF8, 0xB4}};
  virtual HRESULT SetName(KEP::IOVAString* name) = 0;
  // The name with one reference.
  virtual HRESULT GetName(KEP::IOVAString** name) = 0;

 protected:
  ~INamedObject() = default;
};

// Picks objects for IIndex::FindFirst.
struct IObjectFilter : IUnknown {
  // {6B0F3D2E-8C41-4A75-9E06-D1A2B3C4E5F7}
  static constexpr IID kIid{0x6B0F3D2E, 0x8C41, 0x4A75, {0x9E, 0x06, 0xD1, 0xA2, 0xB3, 0xC4, 0xE5, 0xF7}};
  // S_OK for a match.
  virtual HRESULT Test(IUnknown* object) = 0;

 protected:
  ~IObjectFilter() = default;
};

// Positions are unsigned 32-bit; objects are stored by their IUnknown identity. A null object is
// kept as an empty entry (as GrowTo makes them). Null out-pointers answer E_POINTER.
struct IArray : IUnknown {
  // Appends the object. E_FAIL when the index refuses it.
  virtual HRESULT Add(IUnknown* object) = 0;
  virtual HRESULT AddArrayObserver(IArrayObserver* observer) = 0;
  // S_OK also when the observer was not registered.
  virtual HRESULT RemoveArrayObserver(IArrayObserver* observer) = 0;
  // False suspends the notifications, true resumes them; the resume that ends the last
  // suspension sends one reset.
  virtual HRESULT EnableNotify(VARIANT_BOOL enable) = 0;
  virtual HRESULT GetCount(int* count) = 0;
  // E_FAIL for a position not below the count.
  virtual HRESULT GetAt(std::uint32_t position, IUnknown** object) = 0;
  // E_FAIL for a bad position; a null object gives null and S_OK.
  virtual HRESULT GetAtAs(std::uint32_t position, REFIID iid, void** object) = 0;
  // An enumerator over the positions from 0 to the current count, reading the live container.
  virtual HRESULT EnumObjects(IEnumUnknown** objects) = 0;
  // Hands the object at the position out with one reference and removes it; E_FAIL for a bad
  // position.
  virtual HRESULT Detach(std::uint32_t position, IUnknown** object) = 0;
  // S_FALSE when the object is not in the container; E_FAIL for null.
  virtual HRESULT Remove(IUnknown* object) = 0;
  // A position not below the count is reported and answers E_FAIL.
  virtual HRESULT RemoveAt(std::uint32_t position) = 0;
  // Removes count positions ending at *last, highest first, with one reset for the whole block.
  // A block that is not inside the container is reported and answers E_FAIL.
  virtual HRESULT RemoveBlock(std::uint32_t count, const std::uint32_t* last) = 0;
  virtual HRESULT Clear() = 0;

 protected:
  ~IArray() = default;
};

struct IIndex : IArray {
  // {37FC7B24-E1F6-4BE0-9368-A0AF1564D75B}
  static constexpr IID kIid{0x37FC7B24, 0xE1F6, 0x4BE0, {0x93, 0x68, 0xA0, 0xAF, 0x15, 0x64, 0xD7, 0x5B}};
  virtual HRESULT AddObserver(IIndexObserver* observer) = 0;
  // E_FAIL when the observer was not registered.
  virtual HRESULT RemoveObserver(IIndexObserver* observer) = 0;
  virtual HRESULT NotifyItemChanged(std::uint32_t position, int hint) = 0;
  virtual HRESULT NotifyReset() = 0;
  // -1 when absent; E_FAIL for a null object.
  virtual HRESULT IndexOf(IUnknown* object, int* position) = 0;
  // The first object the filter accepts with its position, or null and 0; S_OK either way.
  virtual HRESULT FindFirst(IObjectFilter* filter, int* position, IUnknown** object) = 0;
  // As FindFirst, asked for iid; S_FALSE with null when nothing matched.
  virtual HRESULT FindFirstAs(IObjectFilter* filter, REFIID iid, int* position, void** object) = 0;
  // The first named object whose name equals the text, letter case ignored; null when none.
  virtual HRESULT FindByName(KEP::IOVAString* name, INamedObject** object) = 0;
  // Empties the container for good: notifications stay suspended and the index observers are
  // released.
  virtual HRESULT Close() = 0;
  // A new container over the same objects whose order comes from a comparer (arrival order
  // until SetComparer). It keeps this container alive.
  virtual HRESULT CreateSortedView(IIndex** view) = 0;
  // Sorted views only; E_FAIL elsewhere.
  virtual HRESULT SetComparer(IObjectComparer* comparer) = 0;

 protected:
  ~IIndex() = default;
};

// Changes of order. On a sorted view they are reported and answer E_NOTIMPL.
struct IOrderedIndex : IIndex {
  // {A1FF1D49-F0E8-49F8-BA48-35ADAD0912BF}
  static constexpr IID kIid{0xA1FF1D49, 0xF0E8, 0x49F8, {0xBA, 0x48, 0x35, 0xAD, 0xAD, 0x09, 0x12, 0xBF}};
  // A position not below the count is reported and answers E_FAIL.
  virtual HRESULT ReplaceAt(std::uint32_t position, IUnknown* object) = 0;
  // Adds null objects until the count is n.
  virtual HRESULT GrowTo(int n) = 0;
  // Position 0xFFFFFFFF appends; the count appends; E_FAIL past the count.
  virtual HRESULT InsertAt(std::uint32_t position, IUnknown* object) = 0;
  // Positions not below the count are reported and answer E_FAIL.
  virtual HRESULT Swap(std::uint32_t a, std::uint32_t b) = 0;
  // Undoable changes. Each returns a new action whose reference count is 0; the caller takes
  // the first reference (usually by handing it to an executor). Null when it cannot be made.
  virtual KEP::IAction* CreateInsertAction(KEP::IOVAString* name, std::uint32_t position,
                                           IUnknown* object) = 0;
  virtual KEP::IAction* CreateReplaceAction(KEP::IOVAString* name, std::uint32_t position,
                                            IUnknown* object) = 0;
  virtual KEP::IAction* CreateRemoveAction(KEP::IOVAString* name, std::uint32_t position) = 0;
  // An action that puts the container's objects in the given order (every member exactly once).
  virtual KEP::IAction* CreateOrganizeAction(KEP::IOVAString* name, std::uint32_t count,
                                             IUnknown** objects) = 0;

 protected:
  ~IOrderedIndex() = default;
};

struct IContainer : IOrderedIndex {
  // {1D29F349-1542-4912-99D6-208F0F511B3E}
  static constexpr IID kIid{0x1D29F349, 0x1542, 0x4912, {0x99, 0xD6, 0x20, 0x8F, 0x0F, 0x51, 0x1B, 0x3E}};
  // Replaces the contents with the class objects registered in the category (for null, those
  // registered without one), in ascending class id; two resets in all.
  virtual HRESULT FillFromCategory(const GUID* category) = 0;

 protected:
  ~IContainer() = default;
};

// The master container's own face.
struct IObjectDataBase : IUnknown {
  // {ACF5A9A8-22B4-4692-8397-93964B975019}
  static constexpr IID kIid{0xACF5A9A8, 0x22B4, 0x4692, {0x83, 0x97, 0x93, 0x96, 0x4B, 0x97, 0x50, 0x19}};
  // Every index over the store reports a change of the object with that handle.
  virtual HRESULT NotifyObjectChanged(ObjectHandle handle, int hint) = 0;

 protected:
  ~IObjectDataBase() = default;
};

}  // namespace KEPCore
