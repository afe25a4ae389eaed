// The adjuster class that follows a container: refreshes, private lists, shrinking containers
// and the class's own lifetime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adjusters/AdjusterTestSupport.h"
#include "adjusters/IndexAdjusterClass.h"
#include "framework/container/ContainerImpl.h"
#include "framework/container/ContainerTestSupport.h"
#include "platform/CompilerWarnings.h"

namespace {

using rw::test::RecordingObserver;
using rw::test::ValueText;

// Id and stored-event code handed to CreateAdjuster for every adjuster the fixture makes.
constexpr KEPId kIndexAdjusterId = 0x80118030u;
constexpr std::uint32_t kIndexAdjusterStored = 0x82000030u;

// A named object for the container.
rw::ComPtr<KEPCore::INamedObject> MakeNamed(const char* name) {
  return rw::ComObject<rw::test::Named>::Create(name);
}

// Names objects "#index" and values them 100 + index.
class NumberAdapter : public ObjectStringAdapter {
 public:
  RW_BEGIN_IGNORE_GCC12_RESTRICT
  KEP::String GetText(std::uint32_t index, IUnknown*) override {
    return KEP::String(("#" + std::to_string(index)).c_str());
  }
  RW_END_IGNORE_GCC12_RESTRICT
  std::uint32_t GetValue(std::uint32_t index, IUnknown*) override { return 100 + index; }
};

class IndexAdjusterClassTest : public ::testing::Test {
 protected:
  // Three named objects fill the container. The class gets the tag "CADJ" and a null adapter, so
  // items show their objects' names, as "Red" does below.
  void SetUp() override {
    mContainer = rw::ComObject<KEPCore::COMMasterIndex>::Create();
    for (const char* name : {"Red", "Green", "Blue"}) mContainer->Add(MakeNamed(name).get());
    mClass = CreateIndexAdjusterClass(0x80140010u, "CADJ", mContainer.get(), nullptr);
  }

  // As the tests show, flags 0 makes an adjuster tracked by the class on its shared list, and 1
  // makes one with a private list filled at once. The EXPECT lets a failure go on with a null
  // result.
  rw::ComPtr<IAdjuster> Make(std::uint32_t flags) {
    rw::ComPtr<IAdjuster> adjuster;
    EXPECT_EQ(
        mClass->CreateAdjuster(flags, kIndexAdjusterId, kIndexAdjusterStored, rw::GetterAddRefs(adjuster)),
        S_OK);
    return adjuster;
  }
  // Assumes the adjuster is a DiscreteIndexAdjuster.
  static DiscreteIndexAdjuster& Discrete(const rw::ComPtr<IAdjuster>& adjuster) {
    return *dynamic_cast<DiscreteIndexAdjuster*>(adjuster.get());
  }
  IndexAdjusterClass& Class() { return *dynamic_cast<IndexAdjusterClass*>(mClass.get()); }

  // Declared first, so the event map is installed before the container and class are made, and
  // reset only after both are released.
  rw::test::EventMapScope mEvents;
  rw::ComPtr<KEPCore::IContainer> mContainer;
  rw::ComPtr<IAdjusterClass> mClass;
};

TEST_F(IndexAdjusterClassTest, TrackedAdjustersFollowTheContainer) {
  auto tracked = Make(0);
  auto own = Make(1);
  EXPECT_EQ(Discrete(tracked).Lifetime(), kLifetimeSelfCounted);
  EXPECT_EQ(Discrete(tracked).Index(), 0);
  EXPECT_EQ(Class().TrackedCount(), 1);
  // The shared list is empty until the first refresh; the private one is filled at once.
  EXPECT_EQ(Discrete(tracked).Data()->Count(), 0);
  EXPECT_EQ(ValueText(*own), "Red");

  Class().Refresh();
  EXPECT_EQ(ValueText(*tracked), "Red");
  EXPECT_EQ(tracked->SelectIndex(2), S_OK);
  EXPECT_EQ(ValueText(*tracked), "Blue");
  // The 9 is there to prove that GetSelectedItem really writes the value.
  std::uint32_t value = 9;
  KEP::IOVAString* name = nullptr;
  EXPECT_EQ(tracked->GetSelectedItem(&value, &name), S_OK);
  EXPECT_EQ(value, 2u);  // the named adapter values an object by its index
  // Takes over the returned name so its reference is released.
  rw::test::Utf8Of(name);

  auto observer = RecordingObserver::Create();
  observer->Watch(Discrete(tracked), {kIndexAdjusterStored, kAdjusterLimitsChanged});
  auto renamed = MakeNamed("Amber");
  // Replacing the selected item fires limits-changed before the stored event, and the tracked
  // selection stays on index 2.
  ASSERT_EQ(mContainer->ReplaceAt(2, renamed.get()), S_OK);
  EXPECT_EQ(ValueText(*tracked), "Amber");
  EXPECT_EQ(Discrete(tracked).Index(), 2);
  // Checked before indexing, so events[1] is in bounds.
  ASSERT_GE(observer->events.size(), 2u);
  EXPECT_EQ(observer->events[0], kAdjusterLimitsChanged);
  EXPECT_EQ(observer->events[1], kIndexAdjusterStored);
  EXPECT_EQ(ValueText(*own), "Red");
  EXPECT_EQ(Discrete(own).Data()->NameAt(2).Len(), 4);  // "Blue": the private list kept its items
}

// Removing the selected last item moves the selection to the new last one, index 1. Clearing
// leaves -1 and the empty text, and no increment action can be made. A later add selects nothing,
// yet a position action can still be built.
TEST_F(IndexAdjusterClassTest, SelectionsAreHeldWithinAShrinkingContainer) {
  auto tracked = Make(0);
  Class().Refresh();
  tracked->SelectIndex(2);
  ASSERT_EQ(mContainer->RemoveAt(2), S_OK);
  EXPECT_EQ(Discrete(tracked).Index(), 1);
  EXPECT_EQ(ValueText(*tracked), "Green");
  ASSERT_EQ(mContainer->Clear(), S_OK);
  EXPECT_EQ(Discrete(tracked).Index(), -1);
  EXPECT_EQ(ValueText(*tracked), "");
  EXPECT_FALSE(rw::test::Own(tracked->MakeIncrementAction()));
  mContainer->Add(MakeNamed("White").get());
  EXPECT_EQ(Discrete(tracked).Index(), -1);  // nothing selects itself
  EXPECT_TRUE(rw::test::Own(tracked->MakePositionAction(1.0)));
}

// Once the class is released, the tracked adjuster keeps its last list: after "Black" is added the
// count stays 3 and selection still works on it.
TEST_F(IndexAdjusterClassTest, AdjustersOutliveTheirClass) {
  auto tracked = Make(0);
  Class().Refresh();
  auto second = Make(0);
  EXPECT_EQ(Class().TrackedCount(), 2);
  second = nullptr;  // a released adjuster unlinks itself
  EXPECT_EQ(Class().TrackedCount(), 1);

  mClass = nullptr;
  EXPECT_EQ(ValueText(*tracked), "Red");
  mContainer->Add(MakeNamed("Black").get());  // the container no longer tells anybody
  EXPECT_EQ(Discrete(tracked).Data()->Count(), 3);
  tracked->SelectIndex(1);
  EXPECT_EQ(ValueText(*tracked), "Green");
}

// The two-argument CreateAdjuster gives the adjuster id 0. Flag 1 fills the private list through
// the adapter at once.
TEST_F(IndexAdjusterClassTest, AdaptersNameAndValueTheItems) {
  auto numbered = CreateIndexAdjusterClass(0x80140011u, "NADJ", mContainer.get(), new NumberAdapter);
  rw::ComPtr<IAdjusterClass> held(std::move(numbered));
  rw::ComPtr<IAdjuster> adjuster;
  ASSERT_EQ(dynamic_cast<IndexAdjusterClass*>(held.get())->CreateAdjuster(1, rw::GetterAddRefs(adjuster)),
            S_OK);
  EXPECT_EQ(adjuster->GetId(), 0u);
  EXPECT_EQ(ValueText(*adjuster), "#0");
  EXPECT_EQ(adjuster->SelectByItemValue(102), S_OK);
  EXPECT_EQ(ValueText(*adjuster), "#2");

  // A plain object without a name shows the empty text.
  auto plain = rw::test::SpySite::Create();
  // The spy site has no name and becomes item 3 after the refresh.
  mContainer->Add(static_cast<IAdjusterSite*>(plain.get()));
  Class().Refresh();
  auto tracked = Make(0);
  tracked->SelectIndex(3);
  EXPECT_EQ(Discrete(tracked).Index(), 3);
  EXPECT_EQ(ValueText(*tracked), "");
}

// The factory is a local object whose reference counts do nothing. Registering the same class
// twice fails because its tag is already taken.
TEST_F(IndexAdjusterClassTest, TheFactoryTakesIndexClasses) {
  class Factory final : public AdjusterFactory {
   public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  } factory;
  EXPECT_EQ(factory.RegisterClass(mClass.get()), S_OK);
  EXPECT_EQ(factory.RegisterClass(mClass.get()), E_FAIL);  // the tag is taken
  rw::ComPtr<IAdjuster> adjuster;
  ASSERT_EQ(factory.CreateFromText(rw::test::Text("CADJ(1,2)").get(), 0, 5, rw::GetterAddRefs(adjuster)),
            S_OK);
  EXPECT_EQ(adjuster->GetId(), 5u);
  // Creating by the class id instead of the text tag gives an adjuster with private items, showing
  // "Red".
  ASSERT_EQ(factory.CreateByClassId(0x80140010u, 1, 6, 7, rw::GetterAddRefs(adjuster)), S_OK);
  EXPECT_EQ(ValueText(*adjuster), "Red");
  void* observer = nullptr;
  // The class also answers as an index observer; the reference this returns is released at once.
  ASSERT_EQ(mClass->QueryInterface(KEPCore::IIndexObserver::kIid, &observer), S_OK);
  static_cast<KEPCore::IIndexObserver*>(observer)->Release();
}

}  // namespace
