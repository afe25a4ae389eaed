// TreeWorkSpaceModel: the item model of the workspace tree: one "Fixtures" item whose rows are the
// fixture nodes of the workspace, filled from the library's workspace store and written back to
// it on save. Fixtures enter by file (VXF files too), by the "lumatide/fixture" drag payload and
// by the shell's commands.
#pragma once

#include <QStandardItemModel>
#include <QString>
#include <vector>

#include "fixture/FixtureClass.h"
#include "platform/ReadResult.h"

class FixtureNode;
class QItemSelectionModel;
class WorkspaceLibrary;

class TreeWorkSpaceModel : public QStandardItemModel {
  Q_OBJECT

 public:
  // The drag-and-drop format of one fixture class: the bytes of its native ".twfix" file.
  static constexpr const char* kFixtureMimeType = "lumatide/fixture";
  // The largest payload read. The payload may come from any application; the largest real
  // native fixture file is well below 1 MB.
  static constexpr int kMaxPayloadBytes = 16 * 1024 * 1024;

  // Registers the fixture class's persistence with the framework's object factory (when the
  // framework runs), has the library load its workspace store and adds one node per class. The
  // library is not owned and must outlive the model.
  explicit TreeWorkSpaceModel(WorkspaceLibrary* library, QObject* parent = nullptr);

  // The "Fixtures" item.
  QStandardItem* RootItem() const { return mRoot; }

  // Adds a node for the class as the last fixture (first removing a preview that is the last
  // fixture) and, given a selection model, selects its row and makes it the current row.
  // Returns the new node.
  FixtureNode* AddFixtureNode(kel::FixtureClass* fixtureClass, QItemSelectionModel* selection, bool preview);
  // Loads a ".twfix" or ".json" file (suffix compared in lower case) into a new node. A ".vxf"
  // file is read through a FixtureFileEntry: FixtureFileReport gives its report, and every
  // converted fixture gets a node (the first one selected). The (first) class, or why nothing was
  // added: an unreadable file, a VXF file none of whose fixtures converted, or a suffix of no
  // fixture file (E_INVALIDARG); a refusal is also emitted as FixtureRefused with the file's path
  // and the reason.
  rw::ReadResult<kel::FixtureClass> LoadFixtureFile(const QString& path, QItemSelectionModel* selection);
  // The payload bytes as a fixture class, or the reason they were refused.
  static rw::ReadResult<kel::FixtureClass> ReadFixturePayload(const QByteArray& payload);
  // The root's rows as fixture nodes, null for a row of another kind.
  std::vector<FixtureNode*> ListFixtureNodes() const;
  // Empties the library's workspace store, adds a new class for every fixture that is not a
  // preview and has the library write the store. False when the writing failed.
  bool SyncWorkspaceFromTree();

  // True for dropped addresses (files of any name: one that is not a fixture file is refused at
  // the drop with its reason) and for the fixture payload.
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  // Appends the fixtures of the dropped files, in order, then the fixture of the payload; none is
  // selected. True when a node was added. Whatever is refused (an address that is no local file,
  // a file Open would refuse, a bad payload) is reported through FixtureRefused; nothing escapes.
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDropActions() const override;
  QStringList mimeTypes() const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // A file (opened or dropped) or a dragged payload was not added; the text says which and why.
  void FixtureRefused(const QString& message);
  // The report of a VXF file that was opened or dropped: "File: ", "Contains: N fixtures" and
  // each fixture's "Result: " and "Definition: " (also when none of them was added).
  void FixtureFileReport(const QString& report);

 private:
  bool DropFixtures(const QMimeData* data);
  rw::ReadResult<kel::FixtureClass> LoadVxfFile(const QString& path, QItemSelectionModel* selection);

  WorkspaceLibrary* mLibrary;
  QStandardItem* mRoot;
};
