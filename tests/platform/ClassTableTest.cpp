// The process class table: registration holds a reference, revoke gives it back, lookups by class
// id and context, and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestComponents.h"
#include "platform/ClassTable.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace rw::test {
namespace {

// Builds a distinct class id for each n, so tests and threads that use different n never collide
// in the process-wide table. For example, ClassId(1) and ClassId(1001) differ only in Data1.
CLSID ClassId(std::uint32_t n) {
  return CLSID{0x5C1A0000u + n, 0x7777, 0x4B00, {0x90, 0, 0, 0, 0, 0, 0, 0x01}};
}

// A class object that makes Widgets, plain or aggregated.
class WidgetFactory : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IClassFactory {
 public:
  // A non-null outer asks for aggregation and goes to ComAggObject. ServesAClassFactory expects
  // CLASS_E_NOAGGREGATION when the aggregated request names IFoo rather than IUnknown.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer != nullptr) return ComAggObject<Widget>::CreateInstance(outer, riid, ppv);
    return ComObject<Widget>::CreateInstance(riid, ppv);
  }
  // Each lock raises the module lock count and each unlock lowers it, so an unmatched
  // LockServer(1) shows up in TearDown.
  HRESULT LockServer(BOOL lock) override {
    lock ? rw::ModuleLock() : rw::ModuleUnlock();
    return S_OK;
  }

 protected:
  ~WidgetFactory() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<WidgetFactory, IClassFactory>(); }
};

class ClassTableTest : public testing::Test {
 protected:
  // Every test must leave no Widget alive and the module lock count where it began. A reference
  // still held by the table, or a leaked lookup result, fails here.
  void TearDown() override {
    EXPECT_EQ(Widget::Live(), 0);
    EXPECT_EQ(rw::ModuleLockCount(), mLocksAtStart);
  }
  // Read when the fixture is built, before the test body runs, so locks held outside this test do
  // not count against it.
  const long mLocksAtStart = rw::ModuleLockCount();
};

TEST_F(ClassTableTest, HoldsAReferenceUntilRevoked) {
  DWORD cookie = 0;
  {
    ComPtr<IFoo> widget = ComObject<Widget>::Create();
    ASSERT_EQ(
        CoRegisterClassObject(ClassId(1), widget.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    EXPECT_NE(cookie, 0u);
    // Two references: the test's ComPtr and the one the table took on registration.
    EXPECT_EQ(CountOf(widget.get()), 2u);
  }
  EXPECT_EQ(Widget::Live(), 1);  // kept by the table alone

  for (int i = 0; i < 2; ++i) {  // each lookup hands out a reference of its own
    ComPtr<IBar> bar;
    // The lookup queries the registered object for IBar and hands out a reference owned by bar.
    ASSERT_EQ(CoGetClassObject(ClassId(1), CLSCTX_ALL, nullptr, IidOf<IBar>(), GetterAddRefs(bar)), S_OK);
    EXPECT_EQ(bar->Bar(), 14);
    // One reference is bar's and the other is the table's; the test's own ComPtr is already gone.
    EXPECT_EQ(CountOf(bar.get()), 2u);
  }
  EXPECT_EQ(Widget::Live(), 1);

  // Revoking drops the table's reference, which was the last one, so the widget is destroyed.
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(Widget::Live(), 0);
  // The cookie is spent, so a second revoke of it finds nothing.
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  // out starts non-null so that the check below proves a failed lookup clears the out-parameter.
  void* out = &out;
  EXPECT_EQ(CoGetClassObject(ClassId(1), CLSCTX_ALL, nullptr, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ClassTableTest, ServesAClassFactory) {
  ComPtr<IClassFactory> registered = ComObject<WidgetFactory>::Create();
  DWORD cookie = 0;
  ASSERT_EQ(
      CoRegisterClassObject(ClassId(2), registered.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
      S_OK);
  // From here on the factory lives only through the table's reference.
  registered = nullptr;

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(
      CoGetClassObject(ClassId(2), CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, GetterAddRefs(factory)),
      S_OK);
  ComPtr<IFoo> foo;
  ASSERT_EQ(factory->CreateInstance(nullptr, IidOf<IFoo>(), GetterAddRefs(foo)), S_OK);
  EXPECT_EQ(foo->Foo(), 7);
  ComPtr<IUnknown> inner;
  EXPECT_EQ(factory->CreateInstance(foo.get(), IidOf<IFoo>(), GetterAddRefs(inner)), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(rw::ModuleLockCount(), mLocksAtStart + 3);  // the factory, the widget and the lock
  EXPECT_EQ(factory->LockServer(0), S_OK);
  // Revoking releases the factory, and with it the module lock it held, so TearDown sees the
  // starting count.
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(ClassTableTest, LooksUpByClassIdAndContext) {
  ComPtr<IFoo> widget = ComObject<Widget>::Create();
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(ClassId(3), widget.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  ComPtr<IUnknown> found;
  // The requested mask shares the local-server bit with the registration, so the lookup succeeds
  // and returns the object's IUnknown, its first interface.
  EXPECT_EQ(CoGetClassObject(ClassId(3), CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                             GetterAddRefs(found)),
            S_OK);
  EXPECT_EQ(found.get(), static_cast<IUnknown*>(widget.get()));
  // In-process alone shares no bit with the registered local-server context, so the class counts
  // as not registered.
  EXPECT_EQ(CoGetClassObject(ClassId(3), CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, GetterAddRefs(found)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoGetClassObject(ClassId(4), CLSCTX_ALL, nullptr, IID_IUnknown, GetterAddRefs(found)),
            REGDB_E_CLASSNOTREG);
  // The class is found but the object lacks INone, so the error is E_NOINTERFACE rather than
  // not-registered.
  EXPECT_EQ(CoGetClassObject(ClassId(3), CLSCTX_ALL, nullptr, IidOf<INone>(), GetterAddRefs(found)),
            E_NOINTERFACE);

  // A second object for the same class id is refused and keeps no reference.
  ComPtr<IFoo> second = ComObject<Widget>::Create();
  // Starts non-zero so the check below shows that a refused registration zeroes the cookie.
  DWORD secondCookie = 123;
  EXPECT_EQ(
      CoRegisterClassObject(ClassId(3), second.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &secondCookie),
      CO_E_OBJISREG);
  EXPECT_EQ(secondCookie, 0u);
  EXPECT_EQ(CountOf(second.get()), 1u);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(ClassTableTest, RejectsBadArguments) {
  ComPtr<IFoo> widget = ComObject<Widget>::Create();
  IUnknown* object = widget.get();
  DWORD cookie = 0;
  struct Case {
    const char* what;
    IUnknown* object;
    DWORD context;
    DWORD flags;
    DWORD* cookie;
  };
  // Each case spoils one argument of an otherwise valid registration.
  const Case cases[] = {
      {"no object", nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie},
      {"no cookie", object, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, nullptr},
      {"no context", object, 0, REGCLS_MULTIPLEUSE, &cookie},
      {"unknown context", object, 0x100, REGCLS_MULTIPLEUSE, &cookie},
      {"suspended", object, CLSCTX_INPROC_SERVER, REGCLS_SUSPENDED, &cookie},
      {"surrogate", object, CLSCTX_INPROC_SERVER, REGCLS_SURROGATE, &cookie},
  };
  for (const Case& c : cases) {
    // Names the failing case in the test output.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CoRegisterClassObject(ClassId(5), c.object, c.context, c.flags, c.cookie), E_INVALIDARG);
  }
  // Only the test's own reference remains, so no refused registration kept one.
  EXPECT_EQ(CountOf(object), 1u);
  EXPECT_EQ(CoGetClassObject(ClassId(5), CLSCTX_ALL, nullptr, IID_IUnknown, nullptr), E_INVALIDARG);
  void* out = &out;
  // Any non-null server info is refused with E_INVALIDARG. The cookie's address only supplies a
  // non-null pointer.
  auto* remote = reinterpret_cast<COSERVERINFO*>(&cookie);
  EXPECT_EQ(CoGetClassObject(ClassId(5), CLSCTX_ALL, remote, IID_IUnknown, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  // A successful registration never returns cookie 0, as HoldsAReferenceUntilRevoked checks, so
  // revoking 0 fails.
  EXPECT_EQ(CoRevokeClassObject(0), CO_E_OBJNOTREG);
}

// A class object that revokes another registration while it is destroyed.
class Revoker : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IFoo {
 public:
  int Foo() override { return 0; }
  DWORD mOtherCookie = 0;

 protected:
  // Revoking from the destructor re-enters the table while this object is being released by it.
  ~Revoker() { EXPECT_EQ(CoRevokeClassObject(mOtherCookie), S_OK); }
  static auto InterfaceMap() { return rw::InterfaceMapOf<Revoker, IFoo>(); }
};

TEST_F(ClassTableTest, AnObjectMayUseTheTableWhileItIsReleased) {
  ComPtr<ComObject<Revoker>> revoker = ComObject<Revoker>::Create();
  ComPtr<IFoo> other = ComObject<Widget>::Create();
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(ClassId(6), other.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &revoker->mOtherCookie),
            S_OK);
  // Revoking this registration releases Revoker's last reference, and its destructor then revokes
  // ClassId(6).
  ASSERT_EQ(CoRegisterClassObject(ClassId(7), static_cast<IFoo*>(revoker.get()), CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  // The table now holds Revoker's only reference.
  revoker = nullptr;
  // The widget now lives only through the ClassId(6) registration.
  other = nullptr;
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);  // would deadlock if released under the table's lock
  // The nested revoke ran and released the last widget.
  EXPECT_EQ(Widget::Live(), 0);
}

TEST_F(ClassTableTest, TwoThreadsRegisterLookUpAndRevoke) {
  std::atomic<int> failures{0};
  // The two threads use separate class id ranges, 1000 to 1199 and 2000 to 2199, so none of the
  // registrations conflict and any non-S_OK result counts as a failure.
  auto work = [&failures](std::uint32_t base) {
    for (std::uint32_t i = 0; i < 200; ++i) {
      // SharedWidget has a thread-safe count, as ComObjectTest's static_assert shows.
      ComPtr<IFoo> widget = ComObject<rw::test::SharedWidget>::Create();
      DWORD cookie = 0;
      const CLSID clsid = ClassId(base + i);
      if (CoRegisterClassObject(clsid, widget.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie) !=
          S_OK)
        ++failures;
      // Only the table keeps the widget now, so the lookup and revoke race with the other thread's
      // changes to the same table.
      widget = nullptr;
      ComPtr<IBar> bar;
      if (CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IidOf<IBar>(), GetterAddRefs(bar)) != S_OK) ++failures;
      if (CoRevokeClassObject(cookie) != S_OK) ++failures;
    }
  };
  std::thread a(work, 1000);
  std::thread b(work, 2000);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  // Each widget was destroyed when its revoke and bar's release dropped the last references.
  EXPECT_EQ(rw::test::SharedWidget::Live(), 0);
}

}  // namespace
}  // namespace rw::test
