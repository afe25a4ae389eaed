// A running framework with an initialised application object, its document manager and the
// document classes a test registers; everything is shut down at the end of the test.
#pragma once

#include "framework/document/DocumentStandIns.h"
#include "kep/framework/FrameworkTestSupport.h"

namespace doctest {

// A text handed to an operation that takes an IOVAString*: GetInterface gives a counted reference
// that the caller owns, so it is held here until the end of the full expression.
inline rw::ComPtr<KEP::IOVAString> Text(const KEP::String& text) {
  return rw::ComPtr<KEP::IOVAString>(rw::AdoptRef(text.GetInterface()));
}

class DocumentFixture : public rwtest::FrameworkTest {
 protected:
  void SetUp() override {
    rwtest::FrameworkTest::SetUp();
    host = ComObject<HostWithApplication>::Create();
    ASSERT_TRUE(host->CreateApplication());
    ASSERT_EQ(S_OK, host->App()->Initialise());
    ASSERT_EQ(S_OK, host->App()->GetDocManager(GetterAddRefs(manager)));
    ASSERT_TRUE(manager);
  }
  void TearDown() override {
    if (manager) manager->Shutdown();
    for (auto& documentClass : classes) documentClass->documents.clear();
    classes.clear();
    manager = nullptr;
    if (host) host->messageTarget = nullptr;
    host = nullptr;
    rwtest::FrameworkTest::TearDown();
  }

  // A class made and (unless it is a child class) registered with the manager.
  ComObject<DocClass>* AddClass(DocClass::Options options, bool registered = true) {
    classes.push_back(MakeDocClass(std::move(options)));
    if (registered) {
      EXPECT_EQ(S_OK, manager->RegisterDocumentClass(classes.back()->Class()));
    }
    return classes.back().get();
  }

  ComPtr<IDocument> Create(const GUID* guid, HRESULT expected = S_OK) {
    ComPtr<IDocument> document;
    EXPECT_EQ(expected, manager->CreateDocument(guid, GetterAddRefs(document)));
    return document;
  }

  // The client document behind an IDocument.
  static Document* Client(IDocument* document) {
    ComPtr<ICustomDocument> custom = As<ICustomDocument>(document);
    return static_cast<Document*>(static_cast<KEP::Document*>(custom.get()));
  }

  ComPtr<ComObject<HostWithApplication>> host;
  ComPtr<IDocManager> manager;
  std::vector<ComPtr<ComObject<DocClass>>> classes;
};

}  // namespace doctest
