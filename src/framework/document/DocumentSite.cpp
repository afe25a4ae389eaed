// The document site and the enumerators of the document layer.
#include "framework/document/DocumentSite.h"

#include <algorithm>
#include <new>

#include "framework/document/ComHelpers.h"
#include "kep/messaging/MessageInterfaces.h"
#include "platform/Enumerator.h"

namespace KEPCore {

using doc::As;
using doc::HandOut;
using doc::HandOutMade;

namespace {

// Builds a local array of raw pointers from the list because ComEnum::Create takes a span of Item
// pointers; the array lives only for this call.
template <class Enum, class Item>
rw::AlreadyAddRefed<Enum> MakeEnum(const std::vector<rw::ComPtr<Item>>& items) {
  std::vector<Item*> raw;
  raw.reserve(items.size());
  for (const auto& item : items) raw.push_back(item.get());
  return rw::ComEnum<Enum, Item*>::Create(std::span<Item* const>(raw));
}

// File descriptions: the enumerator of the list, which cannot be cloned and answers no interface
// through QueryInterface (E_NOINTERFACE for every id, IUnknown included): whoever holds it uses it
// as the enumerator it was handed out as.
class FileDescrEnum : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IEnumDocFileDescr {
 public:
  // Ignores the interface map: a null ppv gets E_POINTER, and any other request gets a cleared ppv
  // and E_NOINTERFACE.
  template <class T>
  static HRESULT InternalQueryInterface(T*, std::span<const rw::InterfaceEntry<T>>, REFIID, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  // Next, Skip and Reset go straight to the wrapped enumerator, so its position is the only
  // position.
  HRESULT Next(ULONG count, IDocFileDescr** items, ULONG* fetched) override {
    return mInner->Next(count, items, fetched);
  }
  HRESULT Skip(ULONG count) override { return mInner->Skip(count); }
  HRESULT Reset() override { return mInner->Reset(); }
  // Clears a non-null out so the caller never keeps a stale pointer after the E_NOTIMPL.
  HRESULT Clone(IEnumDocFileDescr** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }

 protected:
  // Protected, so instances come only through rw::ComObject<FileDescrEnum>::Create, as in
  // FileDescriptionList::HandOut.
  explicit FileDescrEnum(rw::ComPtr<IEnumDocFileDescr> inner) : mInner(std::move(inner)) {}
  ~FileDescrEnum() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<FileDescrEnum, IEnumDocFileDescr>(); }

 private:
  rw::ComPtr<IEnumDocFileDescr> mInner;
};

}  // namespace

DocumentSite::~DocumentSite() = default;

void DocumentSite::OnDocumentAdded(IDocument* document) {
  // Converts this to IDocumentSite* so that As queries through the embedding component, which owns
  // QueryInterface.
  rw::ComPtr<IMessageHandler> mine = As<IMessageHandler>(static_cast<IDocumentSite*>(this));
  rw::ComPtr<IMessageHandler> its = As<IMessageHandler>(document);
  if (mine && its) mine->AddHandler(its.get());
}

void DocumentSite::OnDocumentRemoved(IDocument* document) {
  rw::ComPtr<IMessageHandler> mine = As<IMessageHandler>(static_cast<IDocumentSite*>(this));
  rw::ComPtr<IMessageHandler> its = As<IMessageHandler>(document);
  if (mine && its) mine->RemoveHandler(its.get());
}

HRESULT DocumentSite::AddDocument(IDocument* document) {
  if (document == nullptr) return E_POINTER;
  // Duplicates are found by pointer identity alone, before the hook runs, so a repeated
  // AddDocument never reaches OnDocumentAdded.
  auto found =
      std::find_if(mDocuments.begin(), mDocuments.end(), [&](const auto& d) { return d.get() == document; });
  if (found != mDocuments.end()) return E_FAIL;
  OnDocumentAdded(document);
  mDocuments.emplace_back(document);
  return S_OK;
}

HRESULT DocumentSite::RemoveDocument(IDocument* document) {
  if (document == nullptr) return E_POINTER;
  // Keeps the document alive until return, even when erase drops the list's last reference or the
  // hook releases others.
  rw::ComPtr<IDocument> hold(document);
  // The hook runs before the lookup, so it is also called for a document that was never listed,
  // which then answers E_FAIL.
  OnDocumentRemoved(document);
  auto found =
      std::find_if(mDocuments.begin(), mDocuments.end(), [&](const auto& d) { return d.get() == document; });
  if (found == mDocuments.end()) return E_FAIL;
  mDocuments.erase(found);
  return S_OK;
}

HRESULT DocumentSite::EnumDocuments(IEnumDocuments** out) {
  return HandOutMade(out, [&] { return MakeDocumentEnum(mDocuments); });
}

HRESULT DocumentSite::SetSiteOwner(void* owner) {
  mSiteOwner = owner;
  return S_OK;
}

void DocumentSite::CloseDocuments() {
  while (!mDocuments.empty()) {
    // first holds its own reference, so the comparison below stays valid after Close. With the
    // list A,B, closing A is expected to remove it, leaving B at the front for the next pass.
    rw::ComPtr<IDocument> first = mDocuments.front();
    first->Close();
    if (!mDocuments.empty() && mDocuments.front() == first) return;  // a close that does not leave the site
  }
}

rw::AlreadyAddRefed<IEnumDocuments> MakeDocumentEnum(const std::vector<rw::ComPtr<IDocument>>& items) {
  return MakeEnum<IEnumDocuments>(items);
}

rw::AlreadyAddRefed<IEnumDocumentClasses> MakeDocumentClassEnum(
    const std::vector<rw::ComPtr<IDocumentClass>>& items) {
  return MakeEnum<IEnumDocumentClasses>(items);
}

rw::AlreadyAddRefed<IEnumViewClasses> MakeViewClassEnum(const std::vector<rw::ComPtr<IDocViewClass>>& items) {
  return MakeEnum<IEnumViewClasses>(items);
}

void FileDescriptionList::AddMatching(IDocFileDescr* description, std::uint32_t mask) {
  std::uint32_t flags = 0;
  // With mask 0x5, flags 0x7 are added and flags 0x4 are not. A mask of 0 adds every description
  // whose GetFlags succeeds, and a failed GetFlags never adds.
  if (SUCCEEDED(description->GetFlags(&flags)) && (flags & mask) == mask) Add(description);
}

void FileDescriptionList::AddMatching(const std::vector<rw::ComPtr<IDocFileDescr>>& descriptions,
                                      std::uint32_t mask) {
  for (const auto& description : descriptions) AddMatching(description.get(), mask);
}

HRESULT FileDescriptionList::HandOut(IEnumDocFileDescr** out) {
  // Wraps the plain enumerator in FileDescrEnum, so the caller sees the same items but cannot
  // clone it or query it for other interfaces.
  return HandOutMade(out, [&] {
    rw::ComPtr<IEnumDocFileDescr> inner = MakeEnum<IEnumDocFileDescr>(mItems);
    // take() hands the new object's reference to the AlreadyAddRefed, which HandOutMade then
    // passes out.
    return rw::AlreadyAddRefed<IEnumDocFileDescr>(
        rw::ComObject<FileDescrEnum>::Create(std::move(inner)).take());
  });
}

}  // namespace KEPCore
