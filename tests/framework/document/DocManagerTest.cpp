// The document manager, document classes and the application object, driven through stand-in
// client classes.
#include <gtest/gtest.h>

#include "framework/document/DocClassBase.h"
#include "framework/document/DocumentFixture.h"
#include "kep/core/KEPX.h"

namespace doctest {
namespace {

using DocManagerTest = DocumentFixture;

// Walks the manager's document enumerator one at a time and pushes a 0 per document; only the size
// is used.
std::vector<std::int32_t> TopLevelCount(IDocManager* manager) {
  ComPtr<IEnumDocuments> documents;
  manager->EnumDocuments(GetterAddRefs(documents));
  std::vector<std::int32_t> out;
  ComPtr<IDocument> document;
  while (documents->Next(1, GetterAddRefs(document), nullptr) == S_OK) out.push_back(0);
  return out;
}

// The number of documents the manager enumerates.
std::size_t OpenDocuments(IDocManager* manager) { return TopLevelCount(manager).size(); }

TEST_F(DocManagerTest, ApplicationRegistersTheDocumentClassObjectsOnce) {
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  ComPtr<IKEPClassObject> first;
  // Each of the three ids must have a class object registered by the fixture's application.
  for (KEPId id : {0x80000011u, 0x80000012u, 0x8000000Fu}) {
    ComPtr<IKEPClassObject> classObject;
    EXPECT_EQ(S_OK, factory->GetClassObject(id, IKEPClassObject::kIid, GetterAddRefs(classObject)))
        << std::hex << id;
  }
  // Kept to show below that a second Initialise leaves this class object in place.
  factory->GetClassObject(0x80000011u, IKEPClassObject::kIid, GetterAddRefs(first));

  // Before Initialise an application has no manager; a second Initialise makes a new one and
  // leaves the class objects of the first in the factory.
  ComPtr<ComObject<HostWithApplication>> other = ComObject<HostWithApplication>::Create();
  // A new application whose Initialise is never called.
  ASSERT_TRUE(other->CreateApplication());
  ComPtr<IDocManager> none;
  // Without Initialise GetDocManager still answers S_OK, but hands out null.
  EXPECT_EQ(S_OK, other->App()->GetDocManager(GetterAddRefs(none)));
  EXPECT_FALSE(none);
  // Initialising the fixture's application again gives it a new manager, distinct from the one the
  // fixture holds.
  EXPECT_EQ(S_OK, host->App()->Initialise());
  ComPtr<IDocManager> second;
  host->App()->GetDocManager(GetterAddRefs(second));
  EXPECT_NE(second.get(), manager.get());
  ComPtr<IKEPClassObject> still;
  factory->GetClassObject(0x80000011u, IKEPClassObject::kIid, GetterAddRefs(still));
  // The factory still returns the class object registered the first time.
  EXPECT_EQ(first.get(), still.get());

  // The application and, through its own class object, the document manager are made only
  // aggregated.
  ComPtr<IUnknown> plain;
  // With no outer object both ids are refused.
  EXPECT_EQ(E_FAIL, factory->CreateInstance(nullptr, 0x80000023u, IID_IUnknown, GetterAddRefs(plain)));
  EXPECT_EQ(E_FAIL, factory->CreateInstance(nullptr, 0x80000024u, IID_IUnknown, GetterAddRefs(plain)));
  ComPtr<ComObject<Host>> outer = ComObject<Host>::Create();
  ComPtr<IUnknown> aggregated;
  // With the host as outer object, creation succeeds and the result answers IDocManager.
  EXPECT_EQ(S_OK, factory->CreateInstance(static_cast<IAppHost*>(outer.get()), 0x80000024u, IID_IUnknown,
                                          GetterAddRefs(aggregated)));
  EXPECT_TRUE(As<IDocManager>(aggregated.get()));
}

TEST_F(DocManagerTest, TheRegisteredDocumentBaseClassKeepsTheManagerUntilTheFactoryIsCleared) {
  // The fixture's application is initialised; a second host with its own application shows the
  // lifetime: the factory keeps the first class objects, which keep the first manager alive.
  ComPtr<IDocManager> held = manager;
  ComPtr<IKEPCoreApplication> app = host->App();
  IDocManager* raw = held.get();
  held = nullptr;
  manager = nullptr;
  app = nullptr;  // counted on the host, which must keep its aggregate until then
  // The host's own reference to its application goes before the host.
  host->application = nullptr;
  host = nullptr;
  // Still alive: the document-base class object holds it.
  ComPtr<IDocumentBaseClass> bases;
  // Taking this reference does not change the manager's count read below.
  ASSERT_EQ(S_OK, ObjectFactoryAccessor::Get()->GetClassObject(0x80000011u, IDocumentBaseClass::kIid,
                                                               GetterAddRefs(bases)));
  EXPECT_EQ(1u, rwtest::CountOf(raw));  // the document-base class object's reference alone
  // Dropped so that the factory's Clear releases the last references.
  bases = nullptr;
  // Taken before Clear so the drop can be checked without knowing absolute lock counts.
  const long before = rw::ModuleLockCount();
  ObjectFactoryAccessor::Get()->Clear();
  EXPECT_LT(rw::ModuleLockCount(), before);  // the manager, the host and the class objects are gone
}

TEST_F(DocManagerTest, ClassesAreUniqueByNameIgnoringCaseAndFoundByNameAndGuid) {
  const GUID guid = Guid(7);
  // Registered under "Show" with GUID 7.
  AddClass({.name = "Show", .guid = guid});
  // "SHOW" differs from "Show" only in case.
  auto* clash = AddClass({.name = "SHOW"}, false);
  // The manager refuses the clash with E_FAIL and the count stays at 1.
  EXPECT_EQ(E_FAIL, manager->RegisterDocumentClass(clash->Class()));
  std::uint32_t count = 0;
  manager->GetDocumentClassCount(&count);
  EXPECT_EQ(1u, count);

  ComPtr<IDocumentClass> found;
  // Lookup by name ignores case, so "sHoW" finds "Show".
  EXPECT_EQ(S_OK, manager->FindDocumentClass(Text(KEP::String("sHoW")).get(), GetterAddRefs(found)));
  EXPECT_EQ(classes[0]->Class(), found.get());
  // A miss answers E_FAIL and leaves the out pointer null.
  EXPECT_EQ(E_FAIL, manager->FindDocumentClass(Text(KEP::String("Other")).get(), GetterAddRefs(found)));
  EXPECT_FALSE(found);
  EXPECT_EQ(S_OK, manager->FindDocumentClassById(&guid, GetterAddRefs(found)));
  EXPECT_EQ(classes[0]->Class(), found.get());
  const GUID other = Guid(8);
  EXPECT_EQ(E_FAIL, manager->FindDocumentClassById(&other, GetterAddRefs(found)));
  // A null GUID is refused like an unknown one.
  EXPECT_EQ(E_FAIL, manager->FindDocumentClassById(nullptr, GetterAddRefs(found)));

  // Register and Revoke reach the class: a root class answers S_OK, a child class E_FAIL.
  EXPECT_EQ(S_OK, manager.As<IObjectRegistration>()->RegisterObjects());
  EXPECT_EQ(S_OK, classes[0]->Class()->Register(true));
  EXPECT_EQ(E_FAIL, AddClass({.name = "Child", .root = false}, false)->Class()->Register(true));
}

TEST_F(DocManagerTest, CreationChoosesTheClassAndKeepsToItsLimit) {
  // Before any class is registered, creating without a GUID fails with E_FAIL.
  EXPECT_FALSE(Create(nullptr, E_FAIL));  // no default class
  const GUID guid = Guid(1);
  auto* limited = AddClass({.name = "One", .flags = 2, .maxDocuments = 1, .guid = guid});
  AddClass({.name = "Two", .flags = 2});

  // A null GUID takes the first default class, which is "One".
  ComPtr<IDocument> first = Create(nullptr);  // the first default class
  ASSERT_TRUE(first);
  ComPtr<IDocumentClass> itsClass;
  first->GetDocumentClass(GetterAddRefs(itsClass));
  EXPECT_EQ(limited->Class(), itsClass.get());
  // Creation called the class's new-document hook once.
  EXPECT_EQ(1, Client(first.get())->newDocumentCalls);

  // "One" allows a single document, so a second is refused with KEP_E_TOO_MANY_DOCUMENTS_OPEN and
  // the count stays 1.
  EXPECT_FALSE(Create(&guid, KEP_E_TOO_MANY_DOCUMENTS_OPEN));
  EXPECT_EQ(1u, OpenDocuments(manager.get()));
  EXPECT_EQ(S_OK, first->Close());
  EXPECT_EQ(0u, OpenDocuments(manager.get()));
  // After the first document closed, the slot is free again.
  EXPECT_TRUE(Create(&guid));
  const GUID unknown = Guid(99);
  // A GUID that no class has fails with E_FAIL.
  EXPECT_FALSE(Create(&unknown, E_FAIL));
}

TEST_F(DocManagerTest, UntitledNumbersRunAcrossClassesAndAreNeverReused) {
  const GUID a = Guid(1), b = Guid(2);
  AddClass({.name = "A", .guid = a});
  AddClass({.name = "B", .guid = b});
  ComPtr<IDocument> one = Create(&a);
  ComPtr<IDocument> two = Create(&b);
  // The numbers are shared across classes: A gets 1, B gets 2.
  EXPECT_EQ(u"Untitled 1", Client(one.get())->Title().View());
  EXPECT_EQ(u"Untitled 2", Client(two.get())->Title().View());
  one->Close();
  ComPtr<IDocument> three = Create(&a);
  // Closing "Untitled 1" does not free its number; the next document gets 3.
  EXPECT_EQ(u"Untitled 3", Client(three.get())->Title().View());

  ComPtr<IDocument> found;
  // Documents are found by title ignoring case.
  EXPECT_EQ(S_OK, manager->FindDocument(Text(KEP::String("untitled 2")).get(), GetterAddRefs(found)));
  EXPECT_EQ(two.get(), found.get());
  // The closed title answers S_OK with a null result.
  EXPECT_EQ(S_OK, manager->FindDocument(Text(KEP::String("Untitled 1")).get(), GetterAddRefs(found)));
  EXPECT_FALSE(found);  // closed
}

TEST_F(DocManagerTest, ChildClassesGiveChildDocumentsThatAreNotCounted) {
  const GUID guid = Guid(3);
  auto* root = AddClass({.name = "Root", .maxDocuments = 1, .guid = guid});
  auto* childA = AddClass({.name = "ChildA", .root = false}, false);
  auto* childB = AddClass({.name = "ChildB", .root = false}, false);
  root->Class()->AddChildClass(childA->Class());
  root->Class()->AddChildClass(childB->Class());
  // AddChildClass tells the child class about its new parent.
  EXPECT_EQ(root->Class(), childA->parents.back());

  // Creating a root document also creates one document per child class.
  ComPtr<IDocument> document = Create(&guid);
  ASSERT_TRUE(document);
  // Only the top-level document is counted by the manager's enumerator.
  EXPECT_EQ(1u, OpenDocuments(manager.get()));
  ComPtr<IEnumDocuments> children;
  document.As<IDocumentSite>()->EnumDocuments(GetterAddRefs(children));
  ComPtr<IDocument> items[3];
  ULONG fetched = 0;
  EXPECT_EQ(S_FALSE, children->Next(3, reinterpret_cast<IDocument**>(items), &fetched));
  // Two child documents, one for each child class; S_FALSE since three were asked for.
  EXPECT_EQ(2u, fetched);
  for (ULONG i = 0; i < fetched; ++i) {
    ComPtr<IDocument> parent;
    items[i]->GetParentDocument(GetterAddRefs(parent));
    EXPECT_EQ(document.get(), parent.get());
    // Child documents get an empty title.
    EXPECT_EQ(u"", Client(items[i].get())->Title().View());  // child documents get no number
  }
  EXPECT_EQ(1u, root->documents.size());
  EXPECT_EQ(1u, childA->documents.size());
  EXPECT_EQ(1u, childB->documents.size());
  // An enumerator refuses a count of 2 without a place for the number fetched.
  EXPECT_EQ(E_POINTER, children->Next(2, reinterpret_cast<IDocument**>(items), nullptr));

  // Closing the root closes the children.
  document->Close();
  // Each child document was closed once along with the root.
  EXPECT_EQ(1, childA->documents[0]->closes);
  EXPECT_EQ(1, childB->documents[0]->closes);
}

TEST_F(DocManagerTest, ClosingAllStopsAtADocumentThatRefuses) {
  // With no documents open, closing all succeeds.
  EXPECT_EQ(S_OK, manager->CloseAllDocuments());
  const GUID guid = Guid(4);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> documents[3] = {Create(&guid), Create(&guid), Create(&guid)};
  Client(documents[1].get())->refuseClose = true;
  // The first document closes, the second refuses, and the third is never asked.
  EXPECT_EQ(S_FALSE, manager->CloseAllDocuments());
  // The refusing document and the unasked one stay open.
  EXPECT_EQ(2u, OpenDocuments(manager.get()));
  EXPECT_EQ(1, Client(documents[0].get())->closes);
  EXPECT_EQ(0, Client(documents[2].get())->closes);
  // Shutdown closes without asking, then shuts the classes down; the manager is empty but usable.
  EXPECT_EQ(S_OK, manager->Shutdown());
  EXPECT_EQ(0u, OpenDocuments(manager.get()));
  EXPECT_EQ(1, classes[0]->shutdowns);
  // Starts at 1 so a count left untouched would fail the check.
  std::uint32_t count = 1;
  manager->GetDocumentClassCount(&count);
  EXPECT_EQ(0u, count);
}

TEST_F(DocManagerTest, FileDescriptionsOfVisibleClassesByMask) {
  auto* visible = AddClass({.name = "Visible"});
  // Flags 1 on a class keeps its descriptions out of the manager's list.
  auto* hidden = AddClass({.name = "Hidden", .flags = 1});
  auto* second = AddClass({.name = "Second"});
  std::vector<ComPtr<IDocFileDescr>> made;
  // Keeps every description alive in made and adds it to one class.
  auto add = [&](ComObject<DocClass>* owner, std::uint32_t flags) {
    made.push_back(ComObject<FileDescr>::Create(flags));
    owner->Class()->AddFileDescription(made.back().get());
  };
  add(visible, 0x1);
  add(visible, 0x3);
  add(hidden, 0x3);
  add(second, 0x2);
  // Enumerates the manager's descriptions for a mask and checks the enumerator's limits along the
  // way.
  auto list = [&](std::uint32_t mask) {
    ComPtr<IEnumDocFileDescr> descriptions;
    EXPECT_EQ(S_OK, manager->EnumFileDescriptions(mask, GetterAddRefs(descriptions)));
    std::vector<IDocFileDescr*> out;
    ComPtr<IDocFileDescr> description;
    while (descriptions->Next(1, GetterAddRefs(description), nullptr) == S_OK)
      out.push_back(description.get());
    ComPtr<IEnumDocFileDescr> clone;
    // The description enumerator cannot be cloned.
    EXPECT_EQ(E_NOTIMPL, descriptions->Clone(GetterAddRefs(clone)));
    // The enumerator answers no interface, not even the one it was handed out as.
    for (const IID& iid : {IID_IUnknown, IEnumDocFileDescr::kIid, IDocFileDescr::kIid}) {
      // Set to a non-null value so the check shows QueryInterface clears it.
      void* answered = descriptions.get();
      EXPECT_EQ(E_NOINTERFACE, descriptions->QueryInterface(iid, &answered));
      EXPECT_EQ(nullptr, answered);
    }
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(E_POINTER, descriptions->QueryInterface(IID_IUnknown, nullptr));
    return out;
  };
  // Mask 0 lists each description of the visible classes, in class order; the hidden class's entry
  // is left out.
  EXPECT_EQ((std::vector<IDocFileDescr*>{made[0].get(), made[1].get(), made[3].get()}), list(0));
  // Mask 2 keeps the ones with bit 2 set: flags 3 and 2, but not 1.
  EXPECT_EQ((std::vector<IDocFileDescr*>{made[1].get(), made[3].get()}), list(2));
  // A class's own list with mask 3 holds only descriptions with both bits.
  ComPtr<IEnumDocFileDescr> own;
  // The class's own list applies the mask too; only the entry with flags 3 has both bits.
  visible->Class()->EnumFileDescriptions(3, GetterAddRefs(own));
  ComPtr<IDocFileDescr> description;
  EXPECT_EQ(S_OK, own->Next(1, GetterAddRefs(description), nullptr));
  EXPECT_EQ(made[1].get(), description.get());
  EXPECT_EQ(S_FALSE, own->Next(1, GetterAddRefs(description), nullptr));
}

TEST_F(DocManagerTest, ViewClassesOfAClassTree) {
  auto* root = AddClass({.name = "Root"});
  auto* child = AddClass({.name = "Child", .root = false}, false);
  root->Class()->AddChildClass(child->Class());
  // The view classes get ids 10, 11, 12, 20; only 11 and 12 are flagged as default views.
  auto plain = MakeViewClass(10, "Plan", 0);
  auto listed = MakeViewClass(11, "Table", IDocViewClass::kDefaultView);
  auto later = MakeViewClass(12, "Also", IDocViewClass::kDefaultView);
  auto inChild = MakeViewClass(20, "plan", 0);
  EXPECT_EQ(S_OK, root->Class()->AddViewClass(plain.get()));
  EXPECT_EQ(E_FAIL, root->Class()->AddViewClass(plain.get()));  // twice
  // The refused second add did not build the view class again.
  EXPECT_EQ(1, plain->builds);
  EXPECT_EQ(S_OK, child->Class()->AddViewClass(inChild.get()));

  // The class's own view class comes first; the child's is found when the root has none.
  ComPtr<IDocViewClass> found;
  // The search ignores case, and the root's own "Plan" wins over the child's "plan".
  EXPECT_EQ(S_OK, manager->FindViewClass(Text(KEP::String("PLAN")).get(), GetterAddRefs(found)));
  EXPECT_EQ(plain.get(), static_cast<IDocViewClass*>(found.get()));
  root->Class()->AddViewClass(listed.get());
  // A name no class holds answers E_FAIL.
  EXPECT_EQ(E_FAIL, manager->FindViewClass(Text(KEP::String("none")).get(), GetterAddRefs(found)));

  ComPtr<IDocViewClass> defaultView;
  // The child has no default view class: S_FALSE.
  EXPECT_EQ(S_FALSE, child->Class()->GetDefaultViewClass(GetterAddRefs(defaultView)));
  root->Class()->AddViewClass(later.get());
  EXPECT_EQ(S_OK, root->Class()->GetDefaultViewClass(GetterAddRefs(defaultView)));
  // Both 11 and 12 are default views; the first one added is the answer.
  EXPECT_EQ(listed.get(), static_cast<IDocViewClass*>(defaultView.get()));
  // A non-null marker that is only compared, to show a failed lookup leaves the out value as it
  // was.
  IDocViewClass* untouched = reinterpret_cast<IDocViewClass*>(0x1);
  // No view class with id 99.
  EXPECT_EQ(E_FAIL, root->Class()->GetViewClass(99, &untouched));
  EXPECT_EQ(reinterpret_cast<IDocViewClass*>(0x1), untouched);

  // The same child twice: listed twice, told twice.
  root->Class()->AddChildClass(child->Class());
  EXPECT_EQ(2u, child->parents.size());

  // Shutdown empties the view and child lists, detaching the view classes; descriptions stay.
  ComPtr<IDocFileDescr> description = ComObject<FileDescr>::Create(0);
  root->Class()->AddFileDescription(description.get());
  // Shutdown detaches each view class once and shuts the child down once per listing, hence 2.
  EXPECT_EQ(S_OK, root->Class()->Shutdown());
  EXPECT_EQ(1, plain->detaches);
  EXPECT_EQ(2, child->shutdowns);
  ComPtr<IEnumViewClasses> views;
  root->Class()->EnumViewClasses(GetterAddRefs(views));
  ComPtr<IDocViewClass> view;
  // The view class list is empty after Shutdown.
  EXPECT_EQ(S_FALSE, views->Next(1, GetterAddRefs(view), nullptr));
  ComPtr<IEnumDocumentClasses> children;
  root->Class()->EnumChildClasses(GetterAddRefs(children));
  ComPtr<IDocumentClass> childClass;
  // The child class list is empty too.
  EXPECT_EQ(S_FALSE, children->Next(1, GetterAddRefs(childClass), nullptr));
  ComPtr<IEnumDocFileDescr> descriptions;
  root->Class()->EnumFileDescriptions(0, GetterAddRefs(descriptions));
  ComPtr<IDocFileDescr> kept;
  // The file description added before Shutdown is still listed.
  EXPECT_EQ(S_OK, descriptions->Next(1, GetterAddRefs(kept), nullptr));
}

TEST_F(DocManagerTest, ARootClassWithoutCompanionAnswersOnlyItsOwnInterfaces) {
  auto* root = AddClass({.name = "Root"});
  ComPtr<IDocumentClass> itf;
  // The class answers its own document class interface.
  EXPECT_EQ(S_OK, root->QueryInterface(IDocumentClass::kIid, GetterAddRefs(itf)));
  ComPtr<IDocManager> notThere;
  // A class with no companion object does not hand out the manager's interface.
  EXPECT_EQ(E_NOINTERFACE, root->QueryInterface(IDocManager::kIid, GetterAddRefs(notThere)));
}

TEST_F(DocManagerTest, TheActiveDocumentComesFromTheViewFrameService) {
  ComPtr<IDocument> active;
  // With no frame service registered, there is no active root document.
  EXPECT_EQ(S_FALSE, manager->GetActiveRootDocument(GetterAddRefs(active)));  // no frame service
  EXPECT_FALSE(active);
  // Nothing to close without an active document.
  EXPECT_EQ(S_FALSE, manager->CloseActiveDocument());

  ComPtr<ComObject<FrameService>> frames = ComObject<FrameService>::Create();
  // Registering the test frame service makes the manager consult it below.
  ASSERT_EQ(S_OK, ObjectFactoryAccessor::Get()->RegisterClassObject(frames.get()));
  const GUID guid = Guid(5);
  auto* root = AddClass({.name = "Root", .guid = guid});
  auto* child = AddClass({.name = "Child", .root = false}, false);
  root->Class()->AddChildClass(child->Class());
  auto viewClass = MakeViewClass(30, "View", 0);
  // View class 30 belongs to the child class only.
  child->Class()->AddViewClass(viewClass.get());
  // Creating the root document also creates the child document.
  ComPtr<IDocument> document = Create(&guid);

  // A frame without a view: S_OK and no view, so no active document.
  ComPtr<IDocView> none;
  // A frame with no view answers S_OK with a null view.
  EXPECT_EQ(S_OK, manager->GetActiveView(GetterAddRefs(none)));
  EXPECT_FALSE(none);
  // No view means no active root document.
  EXPECT_EQ(S_FALSE, manager->GetActiveRootDocument(GetterAddRefs(active)));
  EXPECT_FALSE(active);
  // With no frame at all, GetActiveView answers S_FALSE.
  frames->haveFrame = false;
  EXPECT_EQ(S_FALSE, manager->GetActiveView(GetterAddRefs(none)));
  frames->haveFrame = true;

  // A view of the child document makes the root document the active root.
  ComPtr<IDocView> view;
  // Opening view class 30 from the root document gives a view of the child document.
  ASSERT_EQ(S_OK, document->OpenView(30, nullptr, GetterAddRefs(view)));
  frames->activeView = view;
  ComPtr<IDocument> activeDocument;
  EXPECT_EQ(S_OK, manager->GetActiveDocument(GetterAddRefs(activeDocument)));
  // The active document is the child behind the view, not the root.
  EXPECT_NE(document.get(), activeDocument.get());
  // The root is reached from the child document.
  EXPECT_EQ(S_OK, manager->GetActiveRootDocument(GetterAddRefs(active)));
  EXPECT_EQ(document.get(), active.get());
  // Closing the active document asks it first.
  Client(document.get())->refuseClose = true;
  // A refusal leaves the document open and answers S_FALSE.
  EXPECT_EQ(S_FALSE, manager->CloseActiveDocument());
  Client(document.get())->refuseClose = false;
  // Once the client agrees, the only top-level document closes.
  EXPECT_EQ(S_OK, manager->CloseActiveDocument());
  EXPECT_EQ(0u, OpenDocuments(manager.get()));
  // Drops the frame service's reference to the view.
  frames->activeView = nullptr;
}

}  // namespace
// A view class registered with the object factory as a class object of a category.
class RegisteredViewClass : public KEPClassObjectBase<IKEPClassObject>,
                            public IDocViewClass,
                            public IViewClassAggBase {
 public:
  // Reports the id passed to the constructor.
  HRESULT GetId(KEPId* id) override {
    *id = mId;
    return S_OK;
  }
  HRESULT GetName(KEP::IOVAString** name) override {
    *name = KEP::String("Registered").GetInterface();
    return S_OK;
  }
  HRESULT GetResources(void**, ViewClassResources*) override { return E_NOTIMPL; }
  HRESULT GetFlags(std::uint32_t* flags) override {
    *flags = 0;
    return S_OK;
  }
  // Creating views is not supported; the out pointer is set to null first.
  HRESULT CreateView(IDocument*, IDocView** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT BuildDefaultCommands(IUnknown*) override { return S_OK; }
  HRESULT SetTarget(void*) override { return S_OK; }
  HRESULT Detach() override { return S_OK; }

 protected:
  // The base is given the id, a fixed name and the category this class object is registered under.
  RegisteredViewClass(KEPId id, const GUID* category)
      : KEPClassObjectBase<IKEPClassObject>(id, KEP::String("Registered"), category), mId(id) {}
  ~RegisteredViewClass() = default;
  // The IDocViewClass entry is what sets this class object apart from OtherClassObject below.
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<RegisteredViewClass, IKEPClassObject, IDocViewClass, IViewClassAggBase>();
  }

 private:
  KEPId mId;
};

// A class object of the same category that is no view class.
class OtherClassObject : public KEPClassObjectBase<IKEPClassObject> {
 protected:
  // Same category as the view classes but no view class interface, so category listings leave it
  // out.
  explicit OtherClassObject(const GUID* category)
      : KEPClassObjectBase<IKEPClassObject>(0x80007003u, KEP::String("Other"), category) {}
  ~OtherClassObject() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<OtherClassObject, IKEPClassObject>(); }
};

TEST_F(DocManagerTest, ViewClassesOfACategoryAreListedAndAdded) {
  // Static, so the GUIDs whose addresses the class objects get stay valid for as long as the
  // factory keeps those objects.
  static const GUID category = Guid(40);
  static const GUID elsewhere = Guid(41);
  // Made and registered before the 0x80007001 view class, so the listing below cannot follow
  // registration order.
  ComPtr<ComObject<RegisteredViewClass>> second = ComObject<RegisteredViewClass>::Create(0x80007002u, &category);
  ComPtr<ComObject<RegisteredViewClass>> first = ComObject<RegisteredViewClass>::Create(0x80007001u, &category);
  ComPtr<ComObject<RegisteredViewClass>> apart = ComObject<RegisteredViewClass>::Create(0x80007004u, &elsewhere);
  ComPtr<ComObject<OtherClassObject>> other = ComObject<OtherClassObject>::Create(&category);
  for (IKEPClassObject* classObject :
       {static_cast<IKEPClassObject*>(second.get()), static_cast<IKEPClassObject*>(first.get()),
        static_cast<IKEPClassObject*>(apart.get()), static_cast<IKEPClassObject*>(other.get())}) {
    // All four are registered: two in the category, one elsewhere, one that is no view class.
    ASSERT_EQ(S_OK, ObjectFactoryAccessor::Get()->RegisterClassObject(classObject));
  }

  // Only the view classes of the category, after what the array held, in ascending class id.
  utl::InterfaceArray<IDocViewClass> listed(32, 0, 0, true, true);
  // An entry already in the array stays at the front.
  auto held = MakeViewClass(9, "Held", 0);
  listed.Add(held.get());
  ASSERT_EQ(S_OK, KEPCore::AddCategoryViewClasses(&category, listed));
  // Only the two view classes of the category are added: 0x80007001, then 0x80007002, after the
  // held one.
  ASSERT_EQ(3u, listed.Count());
  EXPECT_EQ(static_cast<IDocViewClass*>(held.get()), listed[0]);
  EXPECT_EQ(static_cast<IDocViewClass*>(first.get()), listed[1]);
  EXPECT_EQ(static_cast<IDocViewClass*>(second.get()), listed[2]);

  // A document class adds the same view classes.
  auto* documentClass = AddClass({.name = "Doc", .guid = Guid(42)});
  // AddViewClasses takes the same category and registers its view classes on the document class.
  ASSERT_EQ(S_OK, documentClass->Class()->AddViewClasses(&category));
  ComPtr<IDocViewClass> found;
  EXPECT_EQ(S_OK, documentClass->Class()->GetViewClass(0x80007001u, GetterAddRefs(found)));
  EXPECT_EQ(S_OK, documentClass->Class()->GetViewClass(0x80007002u, GetterAddRefs(found)));
  // The view class of the other category is not found.
  EXPECT_NE(S_OK, documentClass->Class()->GetViewClass(0x80007004u, GetterAddRefs(found)));
}

TEST(CategoryViewClassesWithoutFrameworkTest, NeedTheObjectFactory) {
  utl::InterfaceArray<IDocViewClass> listed(32, 0, 0, true, true);
  // Without the test fixture the object factory is not there, so the call fails with
  // CLASS_E_CLASSNOTAVAILABLE.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, KEPCore::AddCategoryViewClasses(nullptr, listed));
  // Nothing is added on failure.
  EXPECT_EQ(0u, listed.Count());
}

}  // namespace doctest
