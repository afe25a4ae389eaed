// Explorer class handlers and the forwarders to the explorer service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kep/explorer/ClassHandler.h"
#include "kep/framework/FrameworkTestSupport.h"

namespace {

using rwtest::CountOf;

// Minimal concrete ClassHandler whose DescribeNode refuses with E_NOTIMPL. The tests therefore
// exercise only the base class's id, flags, service lookup and static forwarders.
class TestHandler final : public ClassHandler {
 public:
  TestHandler(std::uint32_t id, std::uint32_t flags) : ClassHandler(id, flags) {}
  HRESULT DescribeNode(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

 private:
  // The destructor is private, so the handler can end only through its own Release. The tests hold
  // it in ComPtr and never delete it or put it on the stack.
  ~TestHandler() override = default;
};

// A stand-in explorer service registered under 0x80000020 that logs what it is asked.
class StandInExplorer : public KEPClassObjectBase<IKEPClassObject>, public IExplorerClassService {
 public:
  // Logs whether a document was passed, along with the description. It hands out a new TestHandler
  // with one reference added for the caller and succeeds, so MakeNodeClass yields a non-null
  // class.
  HRESULT CreateDocumentNodeClass(IUnknown* document, const ExplorerNodeDescription* d,
                                  IExplorerNodeClass** out) override {
    Log.push_back(std::string(document != nullptr ? "document " : "no document ") + Describe(d));
    *out = new TestHandler(1, 0);
    (*out)->AddRef();
    return S_OK;
  }
  // Logs the call and fails with E_FAIL without writing the out pointer. This lets the test see
  // the failure pass unchanged through MakeNodeClass by id.
  HRESULT CreateIdNodeClass(std::uint32_t id, const ExplorerNodeDescription* d,
                            IExplorerNodeClass**) override {
    Log.push_back("id " + std::to_string(id) + " " + Describe(d));
    return E_FAIL;
  }
  // Answers the object itself as its node, with a reference added. The test can then compare the
  // result with the handler it passed.
  HRESULT GetObjectNode(IUnknown* object, IUnknown** node) override {
    Log.push_back(std::string("node of ") + Named(object));
    *node = object;
    object->AddRef();
    return S_OK;
  }
  HRESULT GetObjectNodeClass(IUnknown* object, IExplorerNodeClass**) override {
    Log.push_back(std::string("node class of ") + Named(object));
    return E_NOINTERFACE;
  }
  HRESULT GetParentObject(IUnknown* object, IUnknown**) override {
    Log.push_back(std::string("parent of ") + Named(object));
    return S_FALSE;
  }
  // Sets fetched to 0 before failing with E_INVALIDARG. The test sees fetched go from 9 to 0,
  // which proves the call reached the service even though it answers an error.
  HRESULT GetChildObjects(IUnknown* object, std::uint32_t first, std::uint32_t count, IUnknown**,
                          std::uint32_t* fetched) override {
    Log.push_back("children of " + std::string(Named(object)) + " " + std::to_string(first) + " " +
                  std::to_string(count));
    *fetched = 0;
    return E_INVALIDARG;
  }
  HRESULT UpdateNode(IUnknown*, std::uint32_t first, std::uint32_t second) override {
    Log.push_back("update " + std::to_string(first) + " " + std::to_string(second));
    return S_OK;
  }
  HRESULT FindNodeClass(KEP::IOVAString* name, IExplorerNodeClass**) override {
    Log.push_back("find " + KEP::String(name).AsNarrow());
    return S_FALSE;
  }
  HRESULT Reset() override {
    Log.push_back("reset");
    return S_OK;
  }
  // One entry per call, in call order. The test compares the whole list at its end.
  std::vector<std::string> Log;

 protected:
  // Gives the class-object base kExplorerServiceClassId. Once this object is registered with the
  // factory, handlers created afterwards return it from Service.
  StandInExplorer() : KEPClassObjectBase<IKEPClassObject>(kExplorerServiceClassId, KEP::String("explorer")) {}
  ~StandInExplorer() = default;
  // Both interfaces are listed: IKEPClassObject so the factory accepts the object, and
  // IExplorerClassService for the handlers' forwarding calls.
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<StandInExplorer, IKEPClassObject, IExplorerClassService>();
  }

 private:
  // Records only whether a pointer was null, so log entries never depend on addresses.
  static const char* Named(IUnknown* object) { return object != nullptr ? "object" : "null"; }
  // Joins name, nodeId, value and reserved with spaces. For example, id 9 with "Item", 4 and 5
  // gives "Item 4 5 0". The description pointer must not be null.
  static std::string Describe(const ExplorerNodeDescription* d) {
    return KEP::String(d->name).AsNarrow() + " " + std::to_string(d->nodeId) + " " +
           std::to_string(d->value) + " " + std::to_string(d->reserved);
  }
};

class ClassHandlerTest : public rwtest::FrameworkTest {};

// Flags 0x5 is binary 101, and the test expects the first and third flags true and the second
// false. With no explorer registered, Service is null. The count of 1 is the ComPtr's only
// reference.
TEST_F(ClassHandlerTest, FlagsIdAndInterfaces) {
  rw::ComPtr<IExplorerContainerClass> handler(new TestHandler(0x1234, 0x5));
  EXPECT_EQ(handler->GetId(), 0x1234u);
  EXPECT_TRUE(handler->FirstFlag());
  EXPECT_FALSE(handler->SecondFlag());
  EXPECT_TRUE(handler->ThirdFlag());
  EXPECT_EQ(handler->ContainerOperation(), 0);
  EXPECT_EQ(static_cast<TestHandler*>(handler.get())->Service(), nullptr);
  EXPECT_NE(handler.As<IUnknown>(), nullptr);
  EXPECT_EQ(handler.As<IObjInfo>(), nullptr);
  EXPECT_EQ(CountOf(handler.get()), 1u);
}

// Before any explorer service is registered, every forwarder answers CLASS_E_CLASSNOTAVAILABLE and
// leaves its out values alone, as fetched keeping 9 shows.
TEST_F(ClassHandlerTest, ForwardersNeedTheExplorerService) {
  rw::ComPtr<IExplorerNodeClass> made;
  EXPECT_EQ(ClassHandler::MakeNodeClass(nullptr, KEP::String("Document"), 1, 0, rw::GetterAddRefs(made)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(ClassHandler::UpdateNode(nullptr, 1, 2), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(ClassHandler::ResetExplorer(), CLASS_E_CLASSNOTAVAILABLE);
  rw::ComPtr<IUnknown> found;
  std::uint32_t fetched = 9;
  EXPECT_EQ(ClassHandler::GetObjectNode(nullptr, rw::GetterAddRefs(found)), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(ClassHandler::GetObjectNodeClass(nullptr, rw::GetterAddRefs(made)), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(ClassHandler::GetParentObject(nullptr, rw::GetterAddRefs(found)), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(ClassHandler::GetChildObjects(nullptr, 0, 1, nullptr, &fetched), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(fetched, 9u);

  rw::ComPtr<rw::ComObject<StandInExplorer>> explorer = rw::ComObject<StandInExplorer>::Create();
  ASSERT_EQ(Factory()->RegisterClassObject(explorer.get()), S_OK);
  // The handler is created after the registration above, and the next check expects it to have
  // found the service.
  rw::ComPtr<IExplorerContainerClass> handler(new TestHandler(2, 0));
  EXPECT_EQ(static_cast<TestHandler*>(handler.get())->Service(),
            static_cast<IExplorerClassService*>(explorer.get()));

  // 7 shifted into the upper 32 bits plus 3 gives 30064771075. That full value reaches the log
  // through std::to_string.
  const std::uint64_t nodeId = (std::uint64_t{7} << 32) + 3;  // unique id 7, kind 3
  EXPECT_EQ(
      ClassHandler::MakeNodeClass(handler.get(), KEP::String("Document"), nodeId, 0, rw::GetterAddRefs(made)),
      S_OK);
  EXPECT_NE(made, nullptr);
  // The integer overload takes the id path. The logged "id 9 Item 4 5 0" shows 4 arriving as
  // nodeId, 5 as value and reserved as 0.
  EXPECT_EQ(ClassHandler::MakeNodeClass(9u, KEP::String("Item"), 4, 5, rw::GetterAddRefs(made)), E_FAIL);
  EXPECT_EQ(ClassHandler::UpdateNode(nullptr, 1, 2), S_OK);
  EXPECT_EQ(ClassHandler::FindNodeClass(KEP::String("Item"), rw::GetterAddRefs(made)), S_FALSE);
  EXPECT_EQ(ClassHandler::ResetExplorer(), S_OK);
  // The object queries hand their arguments on and answer what the service answers.
  EXPECT_EQ(ClassHandler::GetObjectNode(handler.get(), rw::GetterAddRefs(found)), S_OK);
  EXPECT_EQ(found.get(), static_cast<IUnknown*>(handler.get()));
  EXPECT_EQ(ClassHandler::GetObjectNodeClass(handler.get(), rw::GetterAddRefs(made)), E_NOINTERFACE);
  // A null object is handed on unchanged and logged as "parent of null".
  EXPECT_EQ(ClassHandler::GetParentObject(nullptr, rw::GetterAddRefs(found)), S_FALSE);
  EXPECT_EQ(ClassHandler::GetChildObjects(handler.get(), 2, 3, nullptr, &fetched), E_INVALIDARG);
  EXPECT_EQ(fetched, 0u);
  // The log must match exactly, in this order. Each forwarder therefore calls the service once and
  // in the order the test called it.
  EXPECT_EQ(explorer->Log, (std::vector<std::string>{"document Document " + std::to_string(nodeId) + " 0 0",
                                                     "id 9 Item 4 5 0", "update 1 2", "find Item", "reset",
                                                     "node of object", "node class of object", "parent of null",
                                                     "children of object 2 3"}));
}

}  // namespace
