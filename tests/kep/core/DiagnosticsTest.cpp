// The diagnostic text channel and the object diagnostics part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kep/core/Diagnostics.h"
#include "kep/core/ObjectDiags.h"
#include "kep/core/RecordingDiagnostics.h"
#include "kep/string/KEPString.h"
#include "platform/ClassTable.h"
#include "support/TestSupport.h"

namespace {

// The lock is held because DiagStream and DiagText share one buffer, and each DiagStream call
// restarts writing at the start, so "Undo" replaces the first text instead of adding to it.
TEST(DiagnosticsTest, StreamRestartsAtTheStartAndStaysTerminatedWhenFull) {
  std::lock_guard<std::recursive_mutex> lock(KEP::DiagTextLock());
  KEP::DiagStream() << "Executing "
                    << "Set Name" << std::ends;
  EXPECT_STREQ(KEP::DiagText(), "Executing Set Name");
  KEP::DiagStream() << "Undo" << std::ends;
  EXPECT_STREQ(KEP::DiagText(), "Undo");

  std::ostream& full = KEP::DiagStream();
  // Writing 10 characters more than the capacity sets the stream's error state, and the buffer
  // keeps exactly kDiagTextCapacity characters, still terminated, as DiagText reads back.
  full << std::string(KEP::kDiagTextCapacity + 10, 'x') << std::ends;
  EXPECT_FALSE(full.good());
  EXPECT_EQ(std::string(KEP::DiagText()), std::string(KEP::kDiagTextCapacity, 'x'));

  std::ostream& again = KEP::DiagStream();  // clears the error state left by the overflow
  EXPECT_TRUE(again.good());
  again << "ok" << std::ends;
  EXPECT_STREQ(KEP::DiagText(), "ok");
}

TEST(DiagnosticsTest, TextsReachTheServiceOnlyWhenItIsRegistered) {
  // The service is looked up once per process: a fresh one starts without it.
  RW_EXPECT_IN_FRESH_PROCESS({
    KEP::PostDiagnosticText("nobody listens");  // no service: nothing happens
    EXPECT_EQ(DiagnosticsServiceAccessor::Get(), nullptr);

    static rw::test::RecordingDiagnostics service;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_DiagnosticsService, &service, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    {
      std::lock_guard<std::recursive_mutex> lock(KEP::DiagTextLock());
      KEP::DiagStream() << "Executing "
                        << "Rename" << std::ends;
      KEP::PostDiagnosticText(KEP::DiagText());
    }
    EXPECT_EQ(DiagnosticsServiceAccessor::Get(), &service);
    CoRevokeClassObject(cookie);
    ASSERT_EQ(service.texts.size(), 1u);
    EXPECT_EQ(service.texts[0], "Executing Rename");
  });
}

struct DebugEvent {
  std::uint32_t code;
  std::string name;
};
// RecordEvent is passed as a plain function, so what it records has to live in a global.
std::vector<DebugEvent> gEvents;

// Attach takes over the returned name, so no separate Release call is needed here.
void RecordEvent(std::uint32_t code, IObjInfo* object) {
  KEP::IOVAString* name = nullptr;
  EXPECT_EQ(object->GetName(&name), S_OK);
  KEP::String text;
  text.Attach(name);
  gEvents.push_back({code, text.AsNarrow()});
}

// A minimal component with a diagnostics part.
class Probe final : public KEPObjectDiags {
 public:
  // A null name leaves the name unset, and SetName comes before PostCreated so the created event
  // already carries the name.
  explicit Probe(const char* name) {
    if (name) SetName(name);
    PostCreated();
  }
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The probe lives on the stack, so its counting does nothing and always answers 1.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

class ObjectDiagsTest : public ::testing::Test {
 protected:
  void SetUp() override { gEvents.clear(); }
  // The sink is removed even when a test fails, so RecordEvent is not left in place for later
  // tests.
  void TearDown() override { KEP::SetDebugEventSink(nullptr); }
};

TEST_F(ObjectDiagsTest, CreatedAndDestroyedEventsCarryTheObject) {
  KEP::SetDebugEventSink(&RecordEvent);
  { Probe probe("Fixture \xE9"); }  // Windows-1252 e-acute
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[0].code, 0x80030000u);
  EXPECT_EQ(gEvents[1].code, 0x80030003u);
  EXPECT_EQ(gEvents[0].name, "Fixture \xE9");
  EXPECT_EQ(gEvents[1].name, "Fixture \xE9");
}

// No sink is set in this test, so construction and destruction post nothing, and the unnamed probe
// answers an empty name.
TEST_F(ObjectDiagsTest, WithoutADebugEventSourceNothingIsPosted) {
  {
    Probe probe(nullptr);
    KEP::IOVAString* name = nullptr;
    ASSERT_EQ(probe.GetName(&name), S_OK);
    EXPECT_EQ(KEP::String(name).Len(), 0);
    name->Release();
    EXPECT_EQ(probe.GetName(nullptr), E_POINTER);
  }
  EXPECT_TRUE(gEvents.empty());
}

}  // namespace
