// The workspace tree's item model and its fixture drop.
#include "editor/workspace/TreeWorkSpaceModel.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QUrl>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "editor/workspace/FixtureFileEntry.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/WorkspaceLibrary.h"
#include "fixture/NativeRecord.h"
#include "fixture/json/FixtureClassJson.h"
#include "kep/framework/Framework.h"
#include "platform/Assert.h"

namespace {

// A fixture JSON file. Its bytes are taken as UTF-8; bytes that are not valid UTF-8 make the
// whole text be read in the ANSI code page instead, as the KEP string reads narrow text.
rw::ReadResult<kel::FixtureClass> ReadJsonFixtureFile(const KEP::String& path) {
  std::string bytes;
  if (auto failure = kel::ReadFixtureFile(path, kel::kMaxFixtureJsonFileBytes, bytes)) return std::move(*failure);
  std::string text;
  try {
    text = KEP::ToUtf8String(KEP::String(bytes));
  } catch (const std::range_error&) {
    return rw::ReadFailure{kel::kInvalidData, "the file's text is not valid UTF-8 or ANSI text"};
  }
  return kel::FixtureClassFromJsonText(text, 0);
}

QString RefusalText(const QString& what, const std::string& reason) {
  return QStringLiteral("%1 was not added: %2").arg(what, QString::fromStdString(reason));
}

}  // namespace

TreeWorkSpaceModel::TreeWorkSpaceModel(WorkspaceLibrary* library, QObject* parent)
    : QStandardItemModel(parent), mLibrary(library), mRoot(new QStandardItem(QStringLiteral("Fixtures"))) {
  invisibleRootItem()->appendRow(mRoot);
  // Streams create fixture classes by class id once the class object is registered; a second
  // model finds it registered already, which is fine.
  if (IObjectFactory* factory = ObjectFactoryAccessor::Get())
    (void)kel::RegisterFixtureClassPersistClass(factory);
  if (mLibrary == nullptr) return;
  mLibrary->LoadWorkspace();
  for (const rw::ComPtr<kel::FixtureClass>& fixtureClass : mLibrary->WorkspaceClasses()) {
    if (fixtureClass) AddFixtureNode(fixtureClass.get(), nullptr, false);
  }
}

FixtureNode* TreeWorkSpaceModel::AddFixtureNode(kel::FixtureClass* fixtureClass,
                                                QItemSelectionModel* selection, bool preview) {
  if (!RW_ASSERT(fixtureClass != nullptr)) return nullptr;
  // Made first: should making it fail, the preview it would replace stays.
  auto node = std::make_unique<FixtureNode>(fixtureClass, mLibrary, preview);
  const int last = mRoot->rowCount() - 1;
  if (last >= 0) {
    auto* lastNode = dynamic_cast<FixtureNode*>(mRoot->child(last));
    if (lastNode != nullptr && lastNode->IsPreview()) mRoot->removeRow(last);
  }
  mRoot->appendRow(node.get());
  FixtureNode* added = node.release();
  if (selection != nullptr) {
    // The key commands act on the current row: it follows the selection, so Delete, Ctrl+C and
    // Ctrl+V act on the new row the user sees highlighted.
    selection->setCurrentIndex(added->index(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  return added;
}

rw::ReadResult<kel::FixtureClass> TreeWorkSpaceModel::LoadFixtureFile(const QString& path,
                                                                      QItemSelectionModel* selection) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  const KEP::String kepPath = KEP::ToKepString(path);
  auto read = [&]() -> rw::ReadResult<kel::FixtureClass> {
    if (suffix == QLatin1String("twfix")) return kel::LoadTwfixFile(kepPath);
    if (suffix == QLatin1String("json")) return ReadJsonFixtureFile(kepPath);
    return rw::ReadFailure{E_INVALIDARG, "the file is not a \".twfix\", \".json\" or \".vxf\" fixture file"};
  };
  // A VXF file may hold several fixtures: its load adds their nodes itself.
  const bool vxf = suffix == QLatin1String("vxf");
  rw::ReadResult<kel::FixtureClass> result = vxf ? LoadVxfFile(path, selection) : read();
  if (!result) {
    emit FixtureRefused(RefusalText(QStringLiteral("\"%1\"").arg(path), result.Text()));
  } else if (!vxf) {
    AddFixtureNode(result.get(), selection, false);
  }
  return result;
}

rw::ReadResult<kel::FixtureClass> TreeWorkSpaceModel::LoadVxfFile(const QString& path,
                                                                  QItemSelectionModel* selection) {
  // Read as VXF whatever the letter case of the suffix, as the other kinds are here.
  const FixtureFileEntry entry(path, QStringLiteral("vxf"));
  emit FixtureFileReport(entry.ReadReport());
  const std::vector<rw::ComPtr<kel::FixtureClass>>& classes = entry.RetainedClasses();
  if (classes.empty()) return entry.Failure();
  for (const rw::ComPtr<kel::FixtureClass>& fixtureClass : classes)
    AddFixtureNode(fixtureClass.get(), fixtureClass == classes.front() ? selection : nullptr, false);
  rw::ComPtr<kel::FixtureClass> first = classes.front();
  return first.forget();
}

rw::ReadResult<kel::FixtureClass> TreeWorkSpaceModel::ReadFixturePayload(const QByteArray& payload) {
  if (payload.size() > kMaxPayloadBytes) {
    return rw::ReadFailure{
        E_INVALIDARG, "the dragged fixture is larger than " + std::to_string(kMaxPayloadBytes) + " bytes"};
  }
  // The same reader as a native file: header and stream status are checked, only a fixture class
  // record of a version this program reads is accepted.
  return kel::LoadTwfixBytes(payload.constData(), static_cast<std::size_t>(payload.size()));
}

std::vector<FixtureNode*> TreeWorkSpaceModel::ListFixtureNodes() const {
  std::vector<FixtureNode*> nodes;
  nodes.reserve(static_cast<std::size_t>(mRoot->rowCount()));
  for (int row = 0; row < mRoot->rowCount(); ++row)
    nodes.push_back(dynamic_cast<FixtureNode*>(mRoot->child(row)));
  return nodes;
}

bool TreeWorkSpaceModel::SyncWorkspaceFromTree() {
  if (mLibrary == nullptr) return false;
  mLibrary->ClearWorkspace();
  for (FixtureNode* node : ListFixtureNodes()) {
    if (!RW_ASSERT_MSG(node != nullptr, "every workspace row is a fixture")) continue;
    if (node->IsPreview()) continue;
    if (kel::FixtureClass* fixtureClass = node->UpdateFixtureClass())
      mLibrary->AddWorkspaceClass(fixtureClass);
  }
  return mLibrary->SaveWorkspace();
}

bool TreeWorkSpaceModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                         const QModelIndex&) const {
  if (data == nullptr) return false;
  return !data->urls().isEmpty() || data->hasFormat(QLatin1String(kFixtureMimeType));
}

bool TreeWorkSpaceModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) {
  // The drop handler is the edge of the user's action: nothing thrown below passes it.
  try {
    return DropFixtures(data);
  } catch (const std::bad_alloc&) {
    emit FixtureRefused(QStringLiteral("The dropped fixtures were not all added: out of memory"));
  } catch (const std::exception& e) {
    emit FixtureRefused(RefusalText(QStringLiteral("A dropped fixture"), e.what()));
  } catch (...) {
    emit FixtureRefused(QStringLiteral("A dropped fixture was not added: unknown failure"));
  }
  return false;
}

bool TreeWorkSpaceModel::DropFixtures(const QMimeData* data) {
  if (data == nullptr) return false;
  bool added = false;
  // Every dropped address goes to the Open command's load, so a drop takes what Open takes.
  for (const QUrl& url : data->urls()) {
    const QString path = url.toLocalFile();
    if (path.isEmpty()) {
      emit FixtureRefused(RefusalText(QStringLiteral("\"%1\"").arg(url.toDisplayString()),
                                      "it is not a file on this computer"));
      continue;
    }
    // The Open command's own load: the same suffix rule, and a refused file reported by it.
    if (LoadFixtureFile(path, nullptr)) added = true;
  }
  if (data->hasFormat(QLatin1String(kFixtureMimeType))) {
    const rw::ReadResult<kel::FixtureClass> result =
        ReadFixturePayload(data->data(QLatin1String(kFixtureMimeType)));
    if (result) {
      AddFixtureNode(result.get(), nullptr, false);
      added = true;
    } else {
      emit FixtureRefused(RefusalText(QStringLiteral("The dragged fixture"), result.Text()));
    }
  }
  return added;
}

Qt::DropActions TreeWorkSpaceModel::supportedDropActions() const {
  // The library list offers its fixtures as a move only; files come as a copy.
  return Qt::CopyAction | Qt::MoveAction;
}

QStringList TreeWorkSpaceModel::mimeTypes() const {
  return {QLatin1String(kFixtureMimeType), QStringLiteral("text/uri-list")};
}

Qt::ItemFlags TreeWorkSpaceModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index == mRoot->index()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
