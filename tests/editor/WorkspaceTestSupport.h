// A stand-in fixture library and small fixture builders for the workspace tree and pane tests.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "base/sys/ClassID.h"
#include "editor/data/Fixture.h"
#include "editor/data/Mode.h"
#include "editor/data/QtText.h"
#include "editor/workspace/WorkspaceLibrary.h"
#include "platform/ComPtr.h"

namespace rwtest {

// Keeps the workspace store in memory and answers the stored-fixture look-up from a list of
// (store, GUID, model name, manufacturer) entries.
class StandInLibrary : public WorkspaceLibrary {
 public:
  struct Stored {
    int store;
    std::string guid;
    std::string name;
    std::string manufacturer;
  };

  void LoadWorkspace() override { ++loads; }
  std::vector<rw::ComPtr<kel::FixtureClass>> WorkspaceClasses() override { return workspace; }
  void ClearWorkspace() override { workspace.clear(); }
  void AddWorkspaceClass(kel::FixtureClass* fixtureClass) override { workspace.emplace_back(fixtureClass); }
  bool SaveWorkspace() override {
    ++saves;
    return true;
  }
  QStringList ManufacturerNames() override { return QStringList(manufacturers.begin(), manufacturers.end()); }
  bool HasManufacturer(const QString& name) override { return manufacturers.count(name) != 0; }
  bool AddManufacturerName(const QString& name) override { return manufacturers.insert(name).second; }
  bool MatchesStoredFixture(const sys::ClassId& guid, int store, const KEP::String* modelName,
                            const KEP::String* manufacturer) override {
    for (const Stored& s : stored) {
      if (s.store != store || guid.Compare(sys::ClassId(s.guid.c_str())) != 0) continue;
      if (modelName != nullptr &&
          Fe::ToQString(*modelName).compare(QString::fromStdString(s.name), Qt::CaseInsensitive) != 0)
        continue;
      if (manufacturer != nullptr &&
          Fe::ToQString(*manufacturer).compare(QString::fromStdString(s.manufacturer), Qt::CaseInsensitive) !=
              0)
        continue;
      return true;
    }
    return false;
  }

  bool ActiveDatabaseHasGuid(const sys::ClassId& guid) override {
    for (const std::string& id : activeGuids) {
      if (guid.Compare(sys::ClassId(id.c_str())) == 0) return true;
    }
    return false;
  }

  std::vector<rw::ComPtr<kel::FixtureClass>> workspace;
  std::vector<std::string> activeGuids;
  std::set<QString> manufacturers;
  std::vector<Stored> stored;
  int loads = 0;
  int saves = 0;
};

// The pane's child widget of the kind and object name; a test failure when there is none.
template <class W>
W* Find(QWidget& pane, const char* name) {
  W* widget = pane.findChild<W*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// A fixture with one mode "Main" of one cell holding an intensity on channel 1: it passes the
// integrity check.
inline std::unique_ptr<Fe::Fixture> ValidFixture(const char* name, const char* manufacturer = "Velmora") {
  auto fixture = std::make_unique<Fe::Fixture>("owner");
  fixture->SetName(KEP::String(name));
  fixture->SetManufacturer(KEP::String(manufacturer));
  auto* mode = new Fe::Mode(KEP::String("Main"));
  mode->AddCell(MakeCell("c", {MakeAttribute(1, 1, 0)}));
  fixture->AddMode(mode);
  return fixture;
}

// The fixture as a new class, one reference held by the result.
inline rw::ComPtr<kel::FixtureClass> ClassOf(const Fe::Fixture& fixture) {
  return rw::ComPtr<kel::FixtureClass>(fixture.ToFixtureClass());
}

inline rw::ComPtr<kel::FixtureClass> ValidClass(const char* name, const char* manufacturer = "Velmora") {
  return ClassOf(*ValidFixture(name, manufacturer));
}

}  // namespace rwtest
