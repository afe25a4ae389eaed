#include "app/ProgressBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QSpacerItem>
#include <algorithm>

#include "library/CloudDB.h"
#include "library/FileDownloader.h"

namespace {

// Room beside the title for the window's icon and buttons, which the text's width does not leave.
constexpr int kTitleBarExtra = 160;

// A message box sizes itself to its text: a blank row as wide as the title (in the title bar's
// font) keeps a long title from being cut.
void FitTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
  const int width = metrics.horizontalAdvance(box.windowTitle()) + kTitleBarExtra;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

template <class Emitter>
bool RunBox(const QString& title, const QString& text, Emitter* emitter, void (Emitter::*finished)(),
            const std::function<void()>& operation,
            const std::function<void(QMessageBox&)>& prepare = nullptr) {
  if (emitter == nullptr) return false;  // nothing could ever close the box
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Cancel, nullptr,
                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  box.setObjectName(QStringLiteral("ProgressBox"));
  FitTitle(box);
  if (prepare) prepare(box);
  bool signalled = false;
  // Direct: the signal is emitted on the GUI thread, and the box must close while it waits.
  const QMetaObject::Connection connection = QObject::connect(
      emitter, finished, &box,
      [&] {
        signalled = true;
        box.done(0);
      },
      Qt::DirectConnection);
  if (operation) operation();
  // A signal that came before the box runs would leave it waiting for good.
  if (!signalled) box.exec();
  QObject::disconnect(connection);
  return signalled;
}

}  // namespace

bool RunWithProgressBox(const QString& title, const QString& text, kel::CloudDB* emitter,
                        void (kel::CloudDB::*finished)(), const std::function<void()>& operation) {
  return RunBox(title, text, emitter, finished, operation);
}

bool RunWithProgressBox(const QString& title, const QString& text, kel::FileDownloader* emitter,
                        void (kel::FileDownloader::*finished)(), const std::function<void()>& operation,
                        const QString& detail) {
  // A bar under the text follows the download once the server has told the file's size.
  const auto showProgress = [emitter, &detail](QMessageBox& box) {
    if (!detail.isEmpty()) box.setInformativeText(detail);
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr || emitter == nullptr) return;
    auto* bar = new QProgressBar(&box);
    bar->setObjectName(QStringLiteral("DownloadProgress"));
    bar->setRange(0, 0);
    bar->hide();
    grid->addWidget(bar, grid->rowCount(), 0, 1, grid->columnCount());
    QObject::connect(emitter, &kel::FileDownloader::progress, bar, [bar](qint64 received, qint64 total) {
      if (total <= 0) return;
      // Per mille, so that files above 2 GB fit the bar's int range.
      bar->setRange(0, 1000);
      bar->setValue(static_cast<int>(std::min<qint64>(received, total) * 1000 / total));
      bar->setFormat(QStringLiteral("%1 of %2").arg(QLocale().formattedDataSize(received),
                                                     QLocale().formattedDataSize(total)));
      bar->show();
    });
  };
  return RunBox(title, text, emitter, finished, operation, showProgress);
}
