// The file choosers of the fixture commands, behind replaceable functions so that tests answer
// them without a dialog. The real choosers are Qt's own file dialogs, whose name filters match
// file names without regard to letter case.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

// What a save dialog answered: the chosen files (none when it was cancelled) and the name filter
// that was selected.
struct SaveFileChoice {
  QStringList files;
  QString selectedFilter;
};

struct FixtureFileDialogs {
  // (parent, caption, start folder, filter) -> the chosen file, or a null text.
  std::function<QString(QWidget*, const QString&, const QString&, const QString&)> openFile;
  // (parent, caption, start folder) -> the chosen folder, or a null text.
  std::function<QString(QWidget*, const QString&, const QString&)> chooseFolder;
  // (parent, caption, folder, proposed file name, filters) -> the answer.
  std::function<SaveFileChoice(QWidget*, const QString&, const QString&, const QString&, const QString&)>
      saveFile;
};

// The dialogs with every empty member filled by the real chooser.
FixtureFileDialogs WithRealFileDialogs(FixtureFileDialogs dialogs);

// Sets up a Qt file dialog as the fixture commands use it: Qt's own dialog (its name filters
// ignore letter case, as the fixture files' first platform did) and, when saving, the suffix of
// the selected name filter added to a name typed without one.
void ConfigureFixtureFileDialog(QFileDialog& dialog);

// The suffix of the first pattern of a name filter: "twfix" for "Fixture Files (*.twfix)"; empty
// when it has none.
QString FilterSuffix(const QString& nameFilter);

// The file name proposed for a fixture: manufacturer + "-" + name, with path separators and
// control characters replaced by "_".
QString ProposedFixtureFileName(const QString& manufacturer, const QString& name);
