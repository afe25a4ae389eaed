// One keystroke in the name field of the fixture pane, wired as the main window wires it (the node
// rebuilds its rows and is validated), on the largest real fixture: once while the production and
// the active cloud server's local databases both hold the fixture, and once while they hold only
// its twin under another GUID. The look-up in the databases is all that differs between the two.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ShellLibrary.h"
#include "editor/panes/FixtureWidget.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/TreeWorkSpaceModel.h"
#include "fixture/json/FixtureClassJson.h"

namespace {

// The largest real fixture kept with the tests (121 modes).
constexpr const char* kLargestFixture = "chroma-q/color-force-ii-48.json";

std::string gBenchHome;

struct Setup {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<RootShellLibrary> library;
  rw::ComPtr<kel::FixtureClass> stored;  // in both databases
  rw::ComPtr<kel::FixtureClass> twin;    // the same fixture under a GUID no database holds
};

// The record synchronisation would write for the class: its JSON text as stored data.
kel::LocalFixtureRecord RecordOf(kel::FixtureClass& fixtureClass, std::int32_t id) {
  kel::LocalFixtureRecord record;
  record.id = id;
  record.guid = KEP::String(fixtureClass.guid.AsString());
  record.name = fixtureClass.name.Text();
  record.manufacturerId = 1;
  record.format = kel::kStoredDataJson;
  record.version = 1;
  record.modVersion = id;
  record.data = kel::FixtureClassJsonText(fixtureClass);
  return record;
}

Setup& Shared() {
  static Setup setup = [] {
    Setup s;
    gBenchHome = QDir::tempPath().toStdString() + "/rw_bench_keystroke_" + std::to_string(::getpid());
    std::filesystem::create_directories(gBenchHome + "/share");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(gBenchHome, ignored);
    });
    setenv("XDG_DATA_HOME", (gBenchHome + "/share").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_fixture_keystroke";
    static char* argv[] = {name, nullptr};
    s.app = std::make_unique<QApplication>(argc, argv);

    const std::string path = std::string(RW_SHARED_DATA_DIR) + "/fixtures/" + kLargestFixture;
    auto read = kel::FixtureClassFromJsonFile(KEP::String(path));
    if (!read) {
      std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), read.Text().c_str());
      std::exit(1);
    }
    s.stored = rw::ComPtr<kel::FixtureClass>(read.Take());
    s.twin = rw::ComPtr<kel::FixtureClass>(new kel::FixtureClass(*s.stored));
    s.twin->guid = sys::ClassId::CreateUnique();

    s.library = std::make_unique<RootShellLibrary>();
    kel::TWFixtureLib* root = s.library->Root();
    root->OpenProductionLibrary(QStringLiteral("keys-production"), KEP::String(), KEP::String());
    root->OpenCloudLibrary(QStringLiteral("keys-active"), KEP::String(), KEP::String());
    for (kel::LocalFixtureDB* db : {root->ProductionDatabase().get(), root->ActiveDatabase().get()}) {
      db->AddManufacturer(1, s.stored->manufacturer.Text());
      if (!db->InsertFixture(RecordOf(*s.stored, 1))) {
        std::fprintf(stderr, "the fixture could not be stored\n");
        std::exit(1);
      }
    }
    return s;
  }();
  return setup;
}

// Types into the name field and takes the letter away again, one key per iteration; the name thus
// matches the stored one after every second key, as while a user corrects a name.
void TypeInNameField(benchmark::State& state, kel::FixtureClass* fixtureClass, bool stored) {
  Setup& s = Shared();
  TreeWorkSpaceModel model(s.library.get());
  FixtureNode* node = model.AddFixtureNode(fixtureClass, nullptr, false);
  if (stored ? node->background().color() != FixtureNode::StoredColour()
             : node->background().style() != Qt::NoBrush) {
    state.SkipWithError("the fixture is not shown as expected before typing");
    return;
  }
  std::unique_ptr<FixtureEditorWidget> pane(node->CreateEditor(nullptr));
  QObject::connect(pane.get(), &FixtureEditorWidget::DataChanged, node,
                   &ViewAbleWorkspaceNode::OnDataChanged);
  QObject::connect(pane.get(), &FixtureEditorWidget::DataChanged, node, [node] { node->Validate(); });
  auto* name = pane->findChild<QLineEdit*>(QStringLiteral("mModelTextBox"));
  name->end(false);
  bool typed = false;
  for (auto _ : state) {
    QTest::keyClick(name, typed ? Qt::Key_Backspace : Qt::Key_X);
    typed = !typed;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Keystroke_LargestFixtureInLibrary(benchmark::State& state) {
  TypeInNameField(state, Shared().stored.get(), true);
}
BENCHMARK(BM_Keystroke_LargestFixtureInLibrary)->Unit(benchmark::kMillisecond);

void BM_Keystroke_LargestFixtureNotInLibrary(benchmark::State& state) {
  TypeInNameField(state, Shared().twin.get(), false);
}
BENCHMARK(BM_Keystroke_LargestFixtureNotInLibrary)->Unit(benchmark::kMillisecond);

// The stored fixture again, with both databases opened anew after it was written (as after a
// restart, or over a downloaded database): each database makes the fixture's class once, at its
// first look-up, and answers the keys after it without one. Each run opens them anew, so its
// first key's class is counted in the run's mean.
void BM_Keystroke_LargestFixtureInLibraryOpenedAnew(benchmark::State& state) {
  kel::TWFixtureLib* root = Shared().library->Root();
  root->OpenProductionLibrary(QStringLiteral("keys-production"), KEP::String(), KEP::String());
  root->OpenCloudLibrary(QStringLiteral("keys-active"), KEP::String(), KEP::String());
  TypeInNameField(state, Shared().stored.get(), true);
}
BENCHMARK(BM_Keystroke_LargestFixtureInLibraryOpenedAnew)->Unit(benchmark::kMillisecond);

}  // namespace
