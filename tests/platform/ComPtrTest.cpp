// Ownership through ComPtr, AlreadyAddRefed and GetterAddRefs.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "TestComponents.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "support/TestSupport.h"

namespace rw::test {
namespace {

// Overloads that would leak or lose a reference do not compile.
template <class P>
concept CanGetterAddRefs = requires(P&& p) {
  rw::GetterAddRefs(std::forward<P>(p));
};
static_assert(CanGetterAddRefs<ComPtr<IFoo>&>);
static_assert(!CanGetterAddRefs<ComPtr<IFoo>>, "a temporary would drop the callee's reference");
static_assert(!std::is_copy_constructible_v<AlreadyAddRefed<IFoo>>);
static_assert(!std::is_constructible_v<ComPtr<IFoo>, AlreadyAddRefed<IFoo>&>);
static_assert(!std::is_assignable_v<ComPtr<IFoo>&, AlreadyAddRefed<IFoo>&>);
static_assert(std::is_constructible_v<ComPtr<IFoo>, AlreadyAddRefed<ComObject<Widget>>&&>);
static_assert(!std::is_convertible_v<ComPtr<IFoo>, IFoo*>, "no silent escape of the raw pointer");

class ComPtrTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(Widget::Live(), 0); }
};

TEST_F(ComPtrTest, CopiesCountAndMovesDoNot) {
  ComPtr<IFoo> a = ComObject<Widget>::Create();
  EXPECT_EQ(CountOf(a.get()), 1u);  // adopted without AddRef
  ComPtr<IFoo> b = a;
  EXPECT_EQ(CountOf(a.get()), 2u);
  ComPtr<IFoo> c = std::move(b);
  EXPECT_FALSE(b);
  EXPECT_EQ(CountOf(a.get()), 2u);
  c = a;  // same object: no change
  EXPECT_EQ(CountOf(a.get()), 2u);
  c = c.get();  // self-assignment from a raw pointer keeps the object alive
  EXPECT_EQ(CountOf(a.get()), 2u);
  ComPtr<IFoo> raw(a.get());  // a borrowed raw pointer is AddRef'd
  EXPECT_EQ(CountOf(a.get()), 3u);
  raw = nullptr;
  c = nullptr;
  EXPECT_EQ(CountOf(a.get()), 1u);
  EXPECT_TRUE(a == a.get());
  EXPECT_FALSE(a == nullptr);
}

TEST_F(ComPtrTest, ForgetHandsTheReferenceOn) {
  ComPtr<IFoo> a = ComObject<Widget>::Create();
  AlreadyAddRefed<IFoo> owned = a.forget();
  EXPECT_FALSE(a);
  ComPtr<IUnknown> b = std::move(owned);  // converts to a base interface without AddRef
  EXPECT_EQ(CountOf(b.get()), 1u);

  IUnknown* out = nullptr;
  b.forget(&out);  // into an out-parameter
  EXPECT_FALSE(b);
  EXPECT_EQ(CountOf(out), 1u);
  ComPtr<IUnknown> back = rw::AdoptRef(out);
  EXPECT_EQ(CountOf(back.get()), 1u);
}

TEST_F(ComPtrTest, GetterAddRefsReleasesTheOldValueAndOwnsTheNewOne) {
  ComPtr<IFoo> foo = ComObject<Widget>::Create(1);
  ComPtr<IBar> bar = ComObject<Widget>::Create(2);
  ASSERT_EQ(Widget::Live(), 2);
  // As a void** for QueryInterface: the second widget's only reference goes first.
  ASSERT_EQ(foo->QueryInterface(IidOf<IBar>(), GetterAddRefs(bar)), S_OK);
  EXPECT_EQ(Widget::Live(), 1);
  EXPECT_EQ(bar->Bar(), 2);
  EXPECT_EQ(CountOf(foo.get()), 2u);

  // As a T** for a typed out-parameter.
  auto give = [&foo](IFoo** out) {
    *out = foo.get();
    (*out)->AddRef();
  };
  ComPtr<IFoo> other;
  give(GetterAddRefs(other));
  EXPECT_EQ(other.get(), foo.get());
  EXPECT_EQ(CountOf(foo.get()), 3u);

  // A failing call leaves the pointer null, and what it held is released, not leaked.
  ComPtr<IFoo> replaced = ComObject<Widget>::Create(3);
  ASSERT_EQ(Widget::Live(), 2);
  auto fail = [](IFoo** out) {
    *out = nullptr;
    return E_FAIL;
  };
  EXPECT_EQ(fail(GetterAddRefs(replaced)), E_FAIL);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(Widget::Live(), 1);
}

TEST_F(ComPtrTest, AsReportsTheQueryResult) {
  ComPtr<IFoo> foo = ComObject<Widget>::Create();
  HRESULT hr = E_FAIL;
  EXPECT_TRUE(foo.As<IBar>(&hr));
  EXPECT_EQ(hr, S_OK);
  EXPECT_FALSE(foo.As<INone>(&hr));
  EXPECT_EQ(hr, E_NOINTERFACE);
  EXPECT_FALSE(ComPtr<IFoo>().As<IBar>(&hr));
  EXPECT_EQ(hr, E_POINTER);
  EXPECT_EQ(CountOf(foo.get()), 1u);
}

TEST_F(ComPtrTest, AnUnclaimedReferenceIsReportedAndReleased) {
  rw::test::AssertionCounter assertions;
  { AlreadyAddRefed<IFoo> dropped = ComObject<Widget>::Create(); }
  EXPECT_EQ(assertions.Failures(), 1u);
  EXPECT_EQ(Widget::Live(), 0);  // released rather than leaked
}

}  // namespace
}  // namespace rw::test
