/*
 * Supplies the real file choosers behind FixtureFileDialogs and the helpers they share. Each Real*
 * chooser builds a Qt file dialog for one task, passes it through ConfigureFixtureFileDialog, runs
 * it modally and turns a cancel into an empty answer. WithRealFileDialogs fills in only the empty
 * members. FilterSuffix gives the save dialog its default suffix, and ProposedFixtureFileName
 * builds the name a save dialog starts with.
 */
#include "app/FixtureFileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>

namespace {

QString RealOpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
  QFileDialog dialog(parent, caption, folder, filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  ConfigureFixtureFileDialog(dialog);
  // A cancel and an accepted dialog with no selection both give a null QString; otherwise the
  // first selected path is returned.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

QString RealChooseFolder(QWidget* parent, const QString& caption, const QString& folder) {
  QFileDialog dialog(parent, caption, folder);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  ConfigureFixtureFileDialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

SaveFileChoice RealSaveFile(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& proposedName, const QString& filters) {
  QFileDialog dialog(parent, caption, folder, filters);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  ConfigureFixtureFileDialog(dialog);
  dialog.selectFile(proposedName);
  SaveFileChoice choice;
  if (dialog.exec() != QDialog::Accepted) return choice;
  choice.files = dialog.selectedFiles();
  choice.selectedFilter = dialog.selectedNameFilter();
  return choice;
}

}  // namespace

FixtureFileDialogs WithRealFileDialogs(FixtureFileDialogs dialogs) {
  // Members already set, such as a test's canned answer, are kept as they are.
  if (!dialogs.openFile) dialogs.openFile = RealOpenFile;
  if (!dialogs.chooseFolder) dialogs.chooseFolder = RealChooseFolder;
  if (!dialogs.saveFile) dialogs.saveFile = RealSaveFile;
  return dialogs;
}

void ConfigureFixtureFileDialog(QFileDialog& dialog) {
  // The desktop's native dialog may match "*.twfix" case-sensitively; Qt's own dialog does not
  // while the filter flags leave QDir::CaseSensitive out.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  // Open and folder dialogs stop here; only save dialogs get a default suffix.
  if (dialog.acceptMode() != QFileDialog::AcceptSave) return;
  const auto follow = [&dialog](const QString& nameFilter) { dialog.setDefaultSuffix(FilterSuffix(nameFilter)); };
  follow(dialog.selectedNameFilter());
  // Each filter change resets the default suffix, so a name typed without one gets the suffix of
  // the filter chosen last. The dialog is the connection's context, so the connection ends with
  // it.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
}

QString FilterSuffix(const QString& nameFilter) {
  // Captures what follows the first "*." up to white space, ";", ")", "*", "?" or "[": "Images
  // (*.png *.jpg)" gives "png", and "All (*)" has no "*." and gives an empty text.
  static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s;)*?\\[]+)"));
  const QRegularExpressionMatch match = pattern.match(nameFilter);
  return match.hasMatch() ? match.captured(1) : QString();
}

QString ProposedFixtureFileName(const QString& manufacturer, const QString& name) {
  QString proposed = manufacturer + QLatin1Char('-') + name;
  for (QChar& c : proposed) {
    // "A/B" and "Par" give "A_B-Par"; the joining "-" is kept.
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) c = QLatin1Char('_');
  }
  return proposed;
}
