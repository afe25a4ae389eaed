// Reference-count roots, creatable objects, interface maps and aggregation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "TestComponents.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "support/TestSupport.h"

namespace rw::test {
// Used only by the reference-count log test, so that its first count change comes after the
// log is switched on.
class LoggedWidget : public ComObjectRootEx<SingleThreadModel>, public IFoo {
 public:
  int Foo() override { return 1; }

 protected:
  ~LoggedWidget() = default;
  static auto InterfaceMap() { return InterfaceMapOf<LoggedWidget, IFoo>(); }
};

namespace {

IUnknown* IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, GetterAddRefs(identity)), S_OK);
  return identity.get();
}

static_assert(!rw::kHasThreadSafeRefCount<Widget>);
static_assert(rw::kHasThreadSafeRefCount<SharedWidget>);
static_assert(!std::is_destructible_v<Widget> && !std::is_destructible_v<ComObject<Widget>>,
              "only Release may destroy a component");

class ComObjectTest : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(rw::ModuleLockCount(), mLocksAtStart);
    EXPECT_EQ(Widget::Live(), 0);
  }
  const long mLocksAtStart = rw::ModuleLockCount();
};

TEST_F(ComObjectTest, QueryInterfaceForIUnknownGivesOnePointerFromEveryInterface) {
  ComPtr<IFoo> foo = ComObject<Widget>::Create();
  ComPtr<IBar> bar = foo.As<IBar>();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->Bar(), 14);
  EXPECT_NE(static_cast<void*>(foo.get()), static_cast<void*>(bar.get()));
  EXPECT_EQ(IdentityOf(foo.get()), IdentityOf(bar.get()));
  EXPECT_EQ(IdentityOf(foo.get()), static_cast<IUnknown*>(foo.get()));  // the first interface
  // Round trips come back to the same interface pointer.
  EXPECT_EQ(bar.As<IFoo>().get(), foo.get());

  void* none = &none;
  EXPECT_EQ(foo->QueryInterface(IidOf<INone>(), &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(foo->QueryInterface(IidOf<IBar>(), nullptr), E_POINTER);
  EXPECT_EQ(CountOf(foo.get()), 2u);  // foo and bar; the failed lookups added nothing
}

TEST_F(ComObjectTest, CountsLiveObjectsAndDestroysOnLastRelease) {
  ComPtr<IFoo> foo = ComObject<Widget>::Create(3);
  EXPECT_EQ(Widget::Live(), 1);
  EXPECT_EQ(rw::ModuleLockCount(), mLocksAtStart + 1);
  EXPECT_EQ(CountOf(foo.get()), 1u);
  EXPECT_EQ(foo->Foo(), 3);
  {
    ComPtr<IFoo> copy = foo;
    ComPtr<IBar> bar = foo.As<IBar>();
    EXPECT_EQ(CountOf(foo.get()), 3u);
  }
  EXPECT_EQ(CountOf(foo.get()), 1u);
  foo = nullptr;
  EXPECT_EQ(Widget::Live(), 0);
}

TEST_F(ComObjectTest, CreateInstanceAnswersTheRequestedInterfaceOrDestroysTheObject) {
  ComPtr<IBar> bar;
  ASSERT_EQ(ComObject<Widget>::CreateInstance(IidOf<IBar>(), GetterAddRefs(bar)), S_OK);
  EXPECT_EQ(CountOf(bar.get()), 1u);
  bar = nullptr;

  ComPtr<INone> none;
  EXPECT_EQ(ComObject<Widget>::CreateInstance(IidOf<INone>(), GetterAddRefs(none)), E_NOINTERFACE);
  EXPECT_FALSE(none);
  EXPECT_EQ(Widget::Live(), 0);
  EXPECT_EQ(ComObject<Widget>::CreateInstance(IID_IUnknown, nullptr), E_POINTER);
}

// A hand-made object on the root, as a component that implements IUnknown itself would be.
template <class Model>
class BareRoot : public rw::ComObjectRootEx<Model> {
 public:
  ULONG AddRef() { return this->InternalAddRef(); }
  rw::detail::ReleaseResult Release() { return this->InternalRelease(); }
};

template <class Model>
void ExpectReleaseBelowZeroReported() {
  BareRoot<Model> root;
  rw::test::AssertionCounter assertions;
  EXPECT_EQ(root.AddRef(), 1u);
  rw::detail::ReleaseResult last = root.Release();
  EXPECT_EQ(last.count, 0u);
  EXPECT_TRUE(last.destroy);
  EXPECT_EQ(assertions.Failures(), 0u);

  rw::detail::ReleaseResult dup = root.Release();
  EXPECT_EQ(assertions.Failures(), 1u);
  EXPECT_EQ(dup.count, 0u);
  EXPECT_FALSE(dup.destroy);     // never a second destruction
  EXPECT_EQ(root.AddRef(), 1u);  // and the count did not go below 0
}

TEST_F(ComObjectTest, ReleaseBelowZeroIsReportedAndNeverDestroysTwice) {
  ExpectReleaseBelowZeroReported<rw::SingleThreadModel>();
  ExpectReleaseBelowZeroReported<rw::MultiThreadModel>();
}

// An outer object that aggregates a Widget and passes IFoo and IBar on to it.
struct IOuter : IUnknown {
  static constexpr IID kIid{0x6E3A1C10, 0x4444, 0x4A00, {0x80, 0, 0, 0, 0, 0, 0, 0x10}};
  virtual IUnknown* Inner() = 0;

 protected:
  ~IOuter() = default;
};

class Outer : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IOuter {
 public:
  static inline int sLive = 0;

  // Makes the outer object and the aggregate inside it.
  static ComPtr<IOuter> Make() {
    ComPtr<ComObject<Outer>> outer = ComObject<Outer>::Create();
    outer->mInner = ComAggObject<Widget>::Create(static_cast<IOuter*>(outer.get()));
    return outer;
  }

  IUnknown* Inner() override { return mInner.get(); }

 protected:
  Outer() { ++sLive; }
  ~Outer() { --sLive; }

  static std::span<const rw::InterfaceEntry<Outer>> InterfaceMap() {
    static constexpr rw::InterfaceEntry<Outer> kMap[] = {
        rw::InterfaceEntryOf<Outer, IOuter>(),
        rw::AggregateEntryOf<Outer, IFoo, &Outer::mInner>(),
        rw::AggregateEntryOf<Outer, IBar, &Outer::mInner>(),
    };
    return kMap;
  }

 private:
  ComPtr<IUnknown> mInner;
};

TEST_F(ComObjectTest, AggregatedInterfacesDelegateToTheOuterObject) {
  ComPtr<IOuter> outer = Outer::Make();
  EXPECT_EQ(Widget::Live(), 1);
  EXPECT_EQ(rw::ModuleLockCount(), mLocksAtStart + 2);

  // The outer object answers the inner object's interfaces.
  ComPtr<IFoo> foo = outer.As<IFoo>();
  ASSERT_TRUE(foo);
  EXPECT_EQ(foo->Foo(), 7);
  EXPECT_EQ(CountOf(outer.get()), 2u);  // the reference handed out for IFoo is on the outer object

  // The inner object's interfaces delegate IUnknown: identity, other interfaces and counts are
  // the outer object's.
  EXPECT_EQ(IdentityOf(foo.get()), IdentityOf(outer.get()));
  EXPECT_EQ(foo.As<IOuter>().get(), outer.get());
  ComPtr<IBar> bar = foo.As<IBar>();
  ASSERT_TRUE(bar);
  EXPECT_EQ(CountOf(outer.get()), 3u);
  EXPECT_EQ(foo->AddRef(), 4u);
  EXPECT_EQ(foo->Release(), 3u);
  EXPECT_FALSE(foo.As<INone>());
  EXPECT_FALSE(outer.As<INone>());

  // The inner IUnknown keeps its own count and answers IUnknown with itself.
  IUnknown* inner = outer->Inner();
  EXPECT_EQ(CountOf(inner), 1u);
  EXPECT_EQ(IdentityOf(inner), inner);
  EXPECT_NE(inner, IdentityOf(outer.get()));
  ComPtr<IFoo> fromInner;
  ASSERT_EQ(inner->QueryInterface(IidOf<IFoo>(), GetterAddRefs(fromInner)), S_OK);
  EXPECT_EQ(fromInner.get(), foo.get());
  EXPECT_EQ(CountOf(inner), 1u);
  EXPECT_EQ(CountOf(outer.get()), 4u);

  fromInner = nullptr;
  bar = nullptr;
  foo = nullptr;
  outer = nullptr;
  EXPECT_EQ(Outer::sLive, 0);
}

TEST_F(ComObjectTest, AggregateCreationFollowsTheRulesOfAggregation) {
  ComPtr<IOuter> outer = Outer::Make();
  IUnknown* controlling = outer.get();
  const ULONG outerCount = CountOf(controlling);

  ComPtr<IUnknown> inner;
  EXPECT_EQ(ComAggObject<Widget>::CreateInstance(controlling, IidOf<IFoo>(), GetterAddRefs(inner)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(ComAggObject<Widget>::CreateInstance(nullptr, IID_IUnknown, GetterAddRefs(inner)), E_INVALIDARG);
  EXPECT_EQ(ComAggObject<Widget>::CreateInstance(controlling, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_FALSE(inner);
  EXPECT_EQ(Widget::Live(), 1);  // only the one inside `outer`

  ASSERT_EQ(ComAggObject<Widget>::CreateInstance(controlling, IID_IUnknown, GetterAddRefs(inner)), S_OK);
  EXPECT_EQ(CountOf(inner.get()), 1u);
  EXPECT_EQ(CountOf(controlling), outerCount);  // the inner object holds no reference on its outer
  EXPECT_EQ(Widget::Live(), 2);

  rw::test::AssertionCounter assertions;
  EXPECT_FALSE(ComPtr<IUnknown>(ComAggObject<Widget>::Create(nullptr)));
  EXPECT_EQ(assertions.Failures(), 1u);
}

TEST_F(ComObjectTest, DebugBuildsLogTheCountsOfTheClassesNamedInTheEnvironment) {
#ifdef NDEBUG
  GTEST_SKIP() << "the reference-count log exists in debug builds only";
#else
  setenv("RW_REFCOUNT_LOG", "rw::test::Unrelated,rw::test::LoggedWidget", 1);
  testing::internal::CaptureStderr();
  {
    ComPtr<IFoo> logged = ComObject<rw::test::LoggedWidget>::Create();
    ComPtr<IFoo> quiet = ComObject<Widget>::Create();
    ComPtr<IFoo> copy = logged;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  unsetenv("RW_REFCOUNT_LOG");
  EXPECT_NE(log.find("refcount rw::test::LoggedWidget 0x"), std::string::npos) << log;
  EXPECT_NE(log.find(" AddRef 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Release 0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("BasicWidget"), std::string::npos) << log;
#endif
}

TEST_F(ComObjectTest, AtomicCountSurvivesTwoThreads) {
  const long before = SharedWidget::Live();
  ComPtr<IFoo> foo = ComObject<SharedWidget>::Create();
  constexpr int kRounds = 20000;
  auto work = [&foo] {
    for (int i = 0; i < kRounds; ++i) {
      ComPtr<IFoo> copy = foo;
      ComPtr<IBar> bar = copy.As<IBar>();
      EXPECT_EQ(bar->Bar(), 14);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(CountOf(foo.get()), 1u);

  // The last two references dropped on two threads at once destroy the object exactly once.
  ComPtr<IFoo> second = foo;
  std::thread a([p = std::move(foo)]() mutable { p = nullptr; });
  std::thread b([p = std::move(second)]() mutable { p = nullptr; });
  a.join();
  b.join();
  EXPECT_EQ(SharedWidget::Live(), before);
}

}  // namespace
}  // namespace rw::test
