// KEPCore::DocumentSite: the list of open documents of a site. The document manager is the site
// of the top-level documents and every document the site of its child documents.
#pragma once

#include <vector>

#include "framework/document/DocumentInterfaces.h"
#include "platform/ComPtr.h"

namespace KEPCore {

// The site part of a larger component: it has no reference count of its own; QueryInterface,
// AddRef and Release are the embedding component's.
class DocumentSite : public IDocumentSite {
 public:
  DocumentSite() = default;
  DocumentSite(const DocumentSite&) = delete;
  DocumentSite& operator=(const DocumentSite&) = delete;

  // Calls OnDocumentAdded, then appends the document with a reference. E_FAIL (and no call) when
  // it is in the list already; E_POINTER for null.
  HRESULT AddDocument(IDocument* document) override;
  // Calls OnDocumentRemoved, then drops the document from the list when it is there (S_OK) or
  // answers E_FAIL. The document is held for the duration of the call.
  HRESULT RemoveDocument(IDocument* document) override;
  HRESULT EnumDocuments(IEnumDocuments** out) override;
  HRESULT SetSiteOwner(void* owner) override;

  // Closes the first document until the list is empty. A document whose Close leaves it in the
  // list stops the loop (it would close it forever).
  void CloseDocuments();

  const std::vector<rw::ComPtr<IDocument>>& Documents() const { return mDocuments; }
  void* SiteOwner() const { return mSiteOwner; }

 protected:
  virtual ~DocumentSite();
  // Hooks around the list's changes. The defaults make the document's message handler a child of
  // the site's own (when both answer IMessageHandler), and take it away again, so that messages
  // reaching the site can go on to its documents.
  virtual void OnDocumentAdded(IDocument* document);
  virtual void OnDocumentRemoved(IDocument* document);

 private:
  std::vector<rw::ComPtr<IDocument>> mDocuments;
  void* mSiteOwner = nullptr;
};

// Enumerators over copies of the framework's lists.
rw::AlreadyAddRefed<IEnumDocuments> MakeDocumentEnum(const std::vector<rw::ComPtr<IDocument>>& items);
rw::AlreadyAddRefed<IEnumDocumentClasses> MakeDocumentClassEnum(
    const std::vector<rw::ComPtr<IDocumentClass>>& items);
rw::AlreadyAddRefed<IEnumViewClasses> MakeViewClassEnum(const std::vector<rw::ComPtr<IDocViewClass>>& items);

// A file-description enumerator over its own list, which callers fill before handing it out.
class FileDescriptionList {
 public:
  void Add(IDocFileDescr* description) { mItems.emplace_back(description); }
  // Adds the description when its flags hold every bit of `mask`.
  void AddMatching(IDocFileDescr* description, std::uint32_t mask);
  // Adds each description whose flags hold every bit of `mask`.
  void AddMatching(const std::vector<rw::ComPtr<IDocFileDescr>>& descriptions, std::uint32_t mask);
  // The enumerator (Clone answers E_NOTIMPL) into `out`; S_OK, or E_POINTER for null.
  HRESULT HandOut(IEnumDocFileDescr** out);

 private:
  std::vector<rw::ComPtr<IDocFileDescr>> mItems;
};

}  // namespace KEPCore
