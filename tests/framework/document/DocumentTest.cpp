// Document bases and client documents: views, the modified flag and its notification, the tree,
// closing, updates and titles.
#include <gtest/gtest.h>

#include "framework/document/DocBase.h"
#include "framework/document/DocClassBase.h"
#include "framework/document/DocumentFixture.h"

namespace doctest {
namespace {

using DocumentTest = DocumentFixture;

// Recorder subscribes one recording observer to five event codes of a subject, so a test can read
// back which of them fired and in what order the observer lists them.
class Recorder {
 public:
  // Every code is subscribed with 0 as the third argument; mObserver holds the observer, so it
  // lives as long as the Recorder does.
  explicit Recorder(ISubject* subject) : mObserver(rwtest::MakeObserver()) {
    for (std::uint32_t code : {0x80050000u, 0x80050001u, 0x80050002u, 0x80050003u, 0x80050005u}) {
      subject->Subscribe(mObserver.get(), code, 0);
    }
  }
  // Events copies only the event codes out of the observer's notes, and each call returns the
  // whole list so far, so tests compare its size or its last entries to see what one step added.
  std::vector<std::uint32_t> Events() {
    std::vector<std::uint32_t> out;
    for (const auto& note : mObserver->Notes()) out.push_back(note.event);
    return out;
  }

 private:
  ComPtr<rwtest::RecordingObserver> mObserver;
};

// The root class has a single-instance view class (id 1) and a default-flagged one (id 2), and the
// child class has view class 3; opening by id finds a class in the root's list or in the child's.
TEST_F(DocumentTest, ViewsOpenOnceOrManyAndThroughChildDocuments) {
  const GUID guid = Guid(1);
  auto* root = AddClass({.name = "Root", .guid = guid});
  auto* child = AddClass({.name = "Child", .root = false}, false);
  root->Class()->AddChildClass(child->Class());
  auto single = MakeViewClass(1, "Single", IDocViewClass::kSingleInstance);
  auto multi = MakeViewClass(2, "Multi", IDocViewClass::kDefaultView);
  auto childView = MakeViewClass(3, "ChildView", 0);
  root->Class()->AddViewClass(single.get());
  root->Class()->AddViewClass(multi.get());
  child->Class()->AddViewClass(childView.get());
  ComPtr<IDocument> document = Create(&guid);

  // The count starts at -1 so the check proves GetViewCount actually wrote 0.
  std::int32_t count = -1;
  document->GetViewCount(&count);
  EXPECT_EQ(0, count);
  ComPtr<IDocView> view;
  EXPECT_EQ(S_FALSE, document->FindView(1, GetterAddRefs(view)));
  EXPECT_EQ(S_FALSE, document->OpenView(99, nullptr, GetterAddRefs(view)));  // nobody knows the id
  EXPECT_FALSE(view);

  ComPtr<IDocView> first, again;
  // Two opens of the single-instance class give one view, and raised is 1 across both opens, so
  // the repeat hands back the existing view instead of making another.
  EXPECT_EQ(S_OK, document->OpenView(1, nullptr, GetterAddRefs(first)));
  EXPECT_EQ(S_OK, document->OpenView(1, nullptr, GetterAddRefs(again)));
  EXPECT_EQ(first.get(), again.get());
  ASSERT_EQ(1u, single->views.size());
  EXPECT_EQ(1, single->views[0]->raised);

  // Class 2 makes a new view on each open; index counts views across the document: the single view
  // got 0, the two multi views 1 and 2.
  ComPtr<IDocView> m0, m1;
  document->OpenView(2, nullptr, GetterAddRefs(m0));
  document->OpenView(2, nullptr, GetterAddRefs(m1));
  EXPECT_NE(m0.get(), m1.get());
  EXPECT_EQ(0, single->views[0]->index);
  EXPECT_EQ(1, multi->views[0]->index);
  EXPECT_EQ(2, multi->views[1]->index);

  // A frame factory gets the frame flag of the view class.
  ComPtr<ComObject<FrameService>> frames = ComObject<FrameService>::Create();
  // Only this open passes a factory, so frameFlags holds exactly one entry.
  document->OpenView(2, frames.get(), GetterAddRefs(view));
  EXPECT_EQ(std::vector<bool>{false}, frames->frameFlags);

  // View class 3 belongs to the child class, yet the root document opens it; IsForeignView gives 1
  // for the child's view and 0 for the root's own, and IsForeignToDescendants gives the reverse.
  ComPtr<IDocView> inChild;
  EXPECT_EQ(S_OK, document->OpenView(3, nullptr, GetterAddRefs(inChild)));
  ASSERT_EQ(1u, childView->views.size());
  EXPECT_EQ(static_cast<IDocView*>(childView->views[0].get()), inChild.get());
  EXPECT_EQ(0, document->IsForeignView(first.get()));
  EXPECT_EQ(1, document->IsForeignView(inChild.get()));
  EXPECT_EQ(0, document->IsForeignToDescendants(inChild.get()));
  EXPECT_EQ(1, document->IsForeignToDescendants(first.get()));

  // Five matches the views opened so far: one single, three of class 2 and one in the child.
  KEPCore::DocViewCounter counter;
  document->ForEachDocument(&counter);
  EXPECT_EQ(5, counter.Total());

  // Closing closes every view, then the child document; a second close changes nothing.
  EXPECT_EQ(S_OK, document->Close());
  // Each view and the client close once; after the second Close the client's count is still 1.
  EXPECT_EQ(1, single->views[0]->closes);
  EXPECT_EQ(1, childView->views[0]->closes);
  document->GetViewCount(&count);
  EXPECT_EQ(0, count);
  EXPECT_EQ(1, Client(document.get())->closes);
  EXPECT_EQ(S_OK, document->Close());
  EXPECT_EQ(1, Client(document.get())->closes);
}

// Creating the root document also makes one document of each descendant class, reached through
// documents.at(0).
TEST_F(DocumentTest, TheTreeItsRootAndItsActiveDocuments) {
  const GUID guid = Guid(2);
  auto* root = AddClass({.name = "Root", .guid = guid});
  auto* child = AddClass({.name = "Child", .root = false}, false);
  auto* grandchild = AddClass({.name = "Grandchild", .root = false}, false);
  root->Class()->AddChildClass(child->Class());
  child->Class()->AddChildClass(grandchild->Class());
  auto deep = MakeViewClass(7, "Deep", 0);
  grandchild->Class()->AddViewClass(deep.get());
  ComPtr<IDocument> document = Create(&guid);

  ComPtr<IDocument> top;
  document->GetRootDocument(GetterAddRefs(top));
  EXPECT_EQ(document.get(), top.get());
  IDocument* grand = grandchild->documents.at(0)->GetDocument();
  grand->GetRootDocument(GetterAddRefs(top));
  EXPECT_EQ(document.get(), top.get());
  EXPECT_EQ(document.get(), grandchild->documents[0]->GetRootDocument());

  ComPtr<IDocView> view;
  // View 7 sits two levels down, and IsForeignToDescendants still gives 0, so the search covers
  // grandchildren as well as children.
  ASSERT_EQ(S_OK, document->OpenView(7, nullptr, GetterAddRefs(view)));
  EXPECT_EQ(0, document->IsForeignToDescendants(view.get()));

  // Activation makes each document of the tree its class's active document.
  document->Activate();
  // activeOf reads ActiveDocument from each class base, so the checks look at class state rather
  // than at the documents.
  auto activeOf = [](ComObject<DocClass>* owner) {
    return static_cast<KEPCore::DocClassBase*>(owner->Class())->ActiveDocument();
  };
  EXPECT_EQ(document.get(), activeOf(root));
  EXPECT_EQ(child->documents[0]->GetDocument(), activeOf(child));
  EXPECT_EQ(grand, activeOf(grandchild));
}

TEST_F(DocumentTest, ExecutingMarksTheDocumentModifiedUnlessHeld) {
  const GUID guid = Guid(3);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  Document* client = Client(document.get());
  // The Recorder exists before the first Execute, so the single event below is all it has seen.
  Recorder recorder(client->GetSubject());

  EXPECT_FALSE(client->IsModified());
  EXPECT_EQ(S_OK, client->Execute(ComPtr<KEP::IAction>(ComObject<Step>::Create(S_OK)).get()));
  EXPECT_TRUE(client->IsModified());
  EXPECT_EQ(1, client->executed);
  EXPECT_EQ(std::vector<std::uint32_t>{0x80050002u}, recorder.Events());
  client->SetModified(false);
  EXPECT_FALSE(client->IsModified());
  // Only a step that returns S_OK sets the modified flag.
  client->Execute(ComPtr<KEP::IAction>(ComObject<Step>::Create(S_FALSE)).get());  // did nothing
  EXPECT_FALSE(client->IsModified());

  // While notifications are held nothing fires, but the flag is still set.
  auto* docBase = static_cast<KEPCore::CDocBase*>(client->GetDocument());
  // Hold and Release bracket one Execute, and the count stays at 1 afterwards, so no event is
  // queued and replayed on release.
  docBase->HoldNotifications();
  client->Execute(ComPtr<KEP::IAction>(ComObject<Step>::Create(S_OK)).get());
  docBase->ReleaseNotifications();
  EXPECT_TRUE(client->IsModified());
  EXPECT_EQ(1u, recorder.Events().size());

  // The history is fetched before Close and still held after it, so the second check reads the
  // same object.
  ComPtr<KEPCore::IUndoHistory> history;
  EXPECT_EQ(S_OK, client->GetUndoHistory(GetterAddRefs(history)));
  EXPECT_EQ(S_OK, history->CannotUndo());
  document->Close();
  EXPECT_EQ(S_FALSE, history->CannotUndo());  // closing clears the history
}

// The two BeginUpdate calls nest; the change notified inside them fires nothing until the outer
// EndUpdate, which emits one event; outside any update the next change fires at once, making the
// count 2.
TEST_F(DocumentTest, NestedUpdatesEndInOneContentsChange) {
  const GUID guid = Guid(4);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  Document* client = Client(document.get());
  Recorder recorder(client->GetSubject());

  client->BeginUpdate();
  client->BeginUpdate();
  client->NotifyContentsChanged();
  client->EndUpdate();
  EXPECT_TRUE(recorder.Events().empty());
  client->EndUpdate();
  EXPECT_EQ(std::vector<std::uint32_t>{0x80050005u}, recorder.Events());
  client->NotifyContentsChanged();
  EXPECT_EQ(2u, recorder.Events().size());

  // Setting the untitled number to 3 gives "Untitled 3" and fires 0x80050000u; setting a path
  // makes the title the path itself and fires 0x80050000u and then 0x80050001u.
  client->SetUntitledNumber(3);
  EXPECT_EQ(u"Untitled 3", client->Title().View());
  EXPECT_EQ(0x80050000u, recorder.Events().back());
  client->SetPathName(Text(KEP::String("/x/y.doc")).get());
  EXPECT_EQ(u"/x/y.doc", client->Path().View());
  EXPECT_EQ(u"/x/y.doc", client->Title().View());
  const auto events = recorder.Events();
  EXPECT_EQ((std::vector<std::uint32_t>{0x80050000u, 0x80050001u}),
            std::vector<std::uint32_t>(events.end() - 2, events.end()));
}

// With no view classes CreateDefaultView gives E_FAIL; after a plain and a flagged class are added
// it opens only the flagged one.
TEST_F(DocumentTest, TheDefaultViewNeedsAFlaggedViewClass) {
  const GUID guid = Guid(5);
  auto* documentClass = AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  EXPECT_EQ(E_FAIL, document->CreateDefaultView());
  auto plain = MakeViewClass(1, "Plain", 0);
  auto flagged = MakeViewClass(2, "Flagged", IDocViewClass::kDefaultView);
  documentClass->Class()->AddViewClass(plain.get());
  documentClass->Class()->AddViewClass(flagged.get());
  EXPECT_EQ(S_OK, document->CreateDefaultView());
  EXPECT_TRUE(plain->views.empty());
  EXPECT_EQ(1u, flagged->views.size());

  // The attachment is kept with a reference and dropped at close.
  ComPtr<IUnknown> attachment(static_cast<IDocViewClass*>(plain.get()));
  document->SetAttachment(attachment.get());
  ComPtr<IUnknown> got;
  document->GetAttachment(GetterAddRefs(got));
  EXPECT_EQ(attachment.get(), got.get());
  document->Close();
  document->GetAttachment(GetterAddRefs(got));
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace doctest
