// Adjuster classes, the factory and the text form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adjusters/AdjusterFactory.h"
#include "adjusters/AdjusterTestSupport.h"
#include "adjusters/AdjusterText.h"
#include "adjusters/DoubleAdjuster.h"
#include "adjusters/IntAdjuster.h"
#include "adjusters/StringAdjuster.h"

namespace {

using rw::test::Text;
using rw::test::Utf8;

// A factory on the stack: the owning object answers IUnknown.
class TestFactory final : public AdjusterFactory {
 public:
  // Tests ParseAdjusterText and SplitArgumentList, AdjusterFactory creation by class id and by
  // text form, class registration, and the tag and id a class reports. TestFactory lives in the
  // fixture, so its QueryInterface clears the out pointer and fails, and its counts are a fixed 1.
  // FakeClass registers a tag and id whose adjusters are self-counted StringAdjuster objects, or
  // none at all. FromText runs CreateFromText on UTF-8 text, checks the result code and returns
  // whatever adjuster was made.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

// A class with a chosen tag and id whose adjusters are texts (or nothing, when empty is set).
class FakeClass : public AdjusterClassBase {
 public:
  static rw::ComPtr<IAdjusterClass> Create(const char* tag, KEPId id, bool empty = false) {
    return rw::ComObject<FakeClass>::Create(tag, id, empty);
  }
  // Returns S_OK with a null adjuster when mEmpty is set. Otherwise the new adjuster leaves with
  // one reference, owned by the caller.
  HRESULT CreateAdjuster(std::uint32_t, KEPId id, std::uint32_t eventCode, IAdjuster** out) override {
    *out = nullptr;
    if (mEmpty) return S_OK;
    *out = new ADJ::StringAdjuster(kLifetimeSelfCounted, id, eventCode);
    (*out)->AddRef();
    return S_OK;
  }

 protected:
  FakeClass(const char* tag, KEPId id, bool empty) : AdjusterClassBase(tag, id), mEmpty(empty) {}
  ~FakeClass() override = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<FakeClass, IAdjusterClass>(); }

 private:
  bool mEmpty;
};

class AdjusterFactoryTest : public ::testing::Test {
 protected:
  rw::ComPtr<IAdjuster> FromText(const char* text, KEPId id, HRESULT expected = S_OK) {
    rw::ComPtr<IAdjuster> adjuster;
    // The text is converted to the factory's string type before the call, and the failure message
    // names it.
    EXPECT_EQ(mFactory.CreateFromText(Text(text).get(), 0, id, rw::GetterAddRefs(adjuster)), expected)
        << text;
    return adjuster;
  }

  rw::test::EventMapScope mEvents;
  TestFactory mFactory;
};

TEST_F(AdjusterFactoryTest, TextFormParsing) {
  struct Case {
    const char* text;
    const char* tag;
    const char* arguments;
  };
  // The tag runs up to the first '(' and the arguments up to the next ')' after it. A missing ')'
  // takes the rest, a ')' before any '(' stays in the tag, and spaces are kept: ' DADJ (x)y)'
  // gives tag ' DADJ ' and arguments 'x'.
  for (const Case& c : {Case{"IADJ(1, 10, 1)", "IADJ", "1, 10, 1"}, Case{"IADJ", "IADJ", ""},
                        Case{"BADJ()", "BADJ", ""}, Case{" DADJ (x)y)", " DADJ ", "x"},
                        Case{"IADJ(1,2", "IADJ", "1,2"}, Case{"IADJ)1(2", "IADJ)1", "2"}, Case{"", "", ""}}) {
    KEP::String tag;
    KEP::String arguments;
    ParseAdjusterText(KEP::String(c.text), tag, arguments);
    EXPECT_EQ(Utf8(tag), c.tag) << c.text;
    EXPECT_EQ(Utf8(arguments), c.arguments) << c.text;
  }

  struct Split {
    const char* text;
    std::vector<std::string> pieces;
  };
  // The text splits at each comma and each piece keeps its spaces. A trailing empty piece is
  // dropped unless it is the only one, so 'a,' gives one piece and ',' gives a single empty one.
  // 'a,,b' keeps its middle empty piece.
  for (const Split& c : {Split{"1, 10, 1", {"1", " 10", " 1"}}, Split{"", {""}}, Split{"a,", {"a"}},
                         Split{",", {""}}, Split{"a,,b", {"a", "", "b"}}}) {
    std::vector<KEP::String> pieces;
    SplitArgumentList(KEP::String(c.text), pieces);
    std::vector<std::string> texts;
    for (const KEP::String& piece : pieces) texts.push_back(Utf8(piece));
    EXPECT_EQ(texts, c.pieces) << c.text;
  }
}

TEST_F(AdjusterFactoryTest, CreatesTheBuiltInTypesByClassId) {
  struct Case {
    KEPId classId;
    std::int32_t kind;
    const char* text;
  };
  for (const Case& c :
       {Case{ADJ::StringAdjuster::kClassId, kKindText, ""}, Case{ADJ::Int::kClassId, kKindInteger, "1"},
        Case{ADJ::Double::kClassId, kKindDouble, "1.000"}, Case{ADJ::Bool::kClassId, kKindInteger, "0"},
        Case{ADJ::NInt::kClassId, kKindOneBasedInteger, "1"}}) {
    rw::ComPtr<IAdjuster> adjuster;
    // Each built-in is made self-counted with id 0x42 and event code 0x43; the expected text is
    // its default value, 1.000 for a double.
    ASSERT_EQ(mFactory.CreateByClassId(c.classId, 0, 0x42, 0x43, rw::GetterAddRefs(adjuster)), S_OK);
    auto* made = static_cast<Adjuster*>(adjuster.get());
    EXPECT_EQ(made->Kind(), c.kind) << std::hex << c.classId;
    EXPECT_EQ(made->Lifetime(), kLifetimeSelfCounted);
    EXPECT_EQ(made->GetId(), 0x42u);
    EXPECT_EQ(made->EventCode(), 0x43u);
    EXPECT_EQ(rw::test::ValueText(*adjuster), c.text);
  }
  rw::ComPtr<IAdjuster> none;
  // An unregistered class id fails with E_FAIL and leaves the out pointer null.
  EXPECT_EQ(mFactory.CreateByClassId(0x80140004u, 0, 1, 1, rw::GetterAddRefs(none)), E_FAIL);
  EXPECT_FALSE(none);
}

TEST_F(AdjusterFactoryTest, CreatesFromTheTextForm) {
  auto integer = FromText("IADJ(1, 10, 1)", 0x77);
  ASSERT_TRUE(integer);
  auto* made = dynamic_cast<ADJ::Int*>(integer.get());
  ASSERT_NE(made, nullptr);
  // The minimum of 1 and maximum of 10 come from the arguments.
  EXPECT_EQ(made->Min(), 1);
  EXPECT_EQ(made->Max(), 10);
  EXPECT_EQ(made->Value(), 1);
  EXPECT_EQ(made->EventCode(), 0x77u);  // the event code is the id

  auto plain = FromText("IADJ", 1);
  made = dynamic_cast<ADJ::Int*>(plain.get());
  ASSERT_NE(made, nullptr);
  // With no arguments, an integer adjuster keeps a maximum of 100.
  EXPECT_EQ(made->Max(), 100);

  auto boolean = FromText("BADJ(0, 5)", 1);
  ASSERT_NE(dynamic_cast<ADJ::Bool*>(boolean.get()), nullptr);
  EXPECT_EQ(dynamic_cast<ADJ::Bool*>(boolean.get())->Max(), 5);

  auto real = FromText("DADJ(0, 1, 0.5)", 1);
  ASSERT_NE(dynamic_cast<ADJ::Double*>(real.get()), nullptr);
  // The arguments do not change a double adjuster's limits, which stay at -100000 and 100000.
  EXPECT_DOUBLE_EQ(dynamic_cast<ADJ::Double*>(real.get())->Min(), -100000.0);
  EXPECT_DOUBLE_EQ(dynamic_cast<ADJ::Double*>(real.get())->Max(), 100000.0);

  auto oneBased = FromText("NIADJ(1,8)", 1);
  ASSERT_NE(dynamic_cast<ADJ::NInt*>(oneBased.get()), nullptr);
  EXPECT_EQ(dynamic_cast<ADJ::NInt*>(oneBased.get())->Max(), 8);

  // Tags match exactly: lower case, an unknown tag and a leading space all fail with E_FAIL and
  // give no adjuster.
  EXPECT_FALSE(FromText("iadj", 1, E_FAIL));
  EXPECT_FALSE(FromText("XADJ(1,2)", 1, E_FAIL));
  EXPECT_FALSE(FromText(" IADJ", 1, E_FAIL));
}

TEST_F(AdjusterFactoryTest, RegistrationByTagAndId) {
  EXPECT_EQ(mFactory.RegisterClass(nullptr), E_FAIL);
  // A known tag fails and keeps the first class.
  EXPECT_EQ(mFactory.RegisterClass(FakeClass::Create("IADJ", 0x99).get()), E_FAIL);
  // IADJ still makes an integer adjuster, and 0x99 was never registered because the whole
  // registration was refused.
  EXPECT_TRUE(dynamic_cast<ADJ::Int*>(FromText("IADJ", 1).get()) != nullptr);
  rw::ComPtr<IAdjuster> adjuster;
  EXPECT_EQ(mFactory.CreateByClassId(0x99, 0, 1, 1, rw::GetterAddRefs(adjuster)), E_FAIL);

  // A new tag with a known class id: the id finds the new class, both tags still work.
  EXPECT_EQ(mFactory.RegisterClass(FakeClass::Create("TXT", ADJ::Int::kClassId).get()), S_OK);
  // Lookup by id now reaches the new class, so Int's class id makes a StringAdjuster.
  ASSERT_EQ(mFactory.CreateByClassId(ADJ::Int::kClassId, 0, 1, 1, rw::GetterAddRefs(adjuster)), S_OK);
  EXPECT_TRUE(dynamic_cast<ADJ::StringAdjuster*>(adjuster.get()) != nullptr);
  EXPECT_TRUE(dynamic_cast<ADJ::Int*>(FromText("IADJ", 1).get()) != nullptr);
  EXPECT_TRUE(dynamic_cast<ADJ::StringAdjuster*>(FromText("TXT(a)", 1).get()) != nullptr);

  // A class that makes nothing: S_FALSE.
  EXPECT_EQ(mFactory.RegisterClass(FakeClass::Create("NONE", 0x98, true).get()), S_OK);
  // A class that makes no adjuster turns into S_FALSE with a null result, both by text and by id.
  EXPECT_FALSE(FromText("NONE", 1, S_FALSE));
  EXPECT_EQ(mFactory.CreateByClassId(0x98, 0, 1, 1, rw::GetterAddRefs(adjuster)), S_FALSE);
}

TEST_F(AdjusterFactoryTest, ClassesAnswerTheirTagAndId) {
  auto adjusterClass = AdjusterClass<ADJ::NInt>::Create();
  // held takes over the class, so its one reference is released at scope end.
  rw::ComPtr<IAdjusterClass> held(std::move(adjusterClass));
  KEP::IOVAString* tag = nullptr;
  ASSERT_EQ(held->GetTag(&tag), S_OK);
  EXPECT_EQ(rw::test::Utf8Of(tag), "NIADJ");
  KEPId id = 0;
  ASSERT_EQ(held->GetClassId(&id), S_OK);
  EXPECT_EQ(id, 0x80140005u);
  EXPECT_EQ(held->GetTag(nullptr), E_POINTER);
  void* unknown = nullptr;
  ASSERT_EQ(held->QueryInterface(IID_IUnknown, &unknown), S_OK);
  // A successful QueryInterface adds a reference, which is released here to keep the count
  // balanced.
  static_cast<IUnknown*>(unknown)->Release();
}

}  // namespace
