#include "app/ProgressBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QSpacerItem>
#include <QStyle>
#include <algorithm>

#include "library/CloudDB.h"
#include "library/FileDownloader.h"

namespace {

// What a window manager's title bar holds beside the title, counted in squares as wide as the bar
// is high: the window's icon, its three buttons (minimise, maximise, close) and the padding on
// either side of the title.
constexpr int kTitleBarSquares = 5;

// The width a title bar needs to show the window's title whole: the title in the title-bar font,
// made bold as most window managers draw it, the squares beside it and the frame on either side.
// The window manager's own font and theme are unknown to the program, so this is an estimate
// with some room to spare.
int TitleBarWidth(const QWidget& window) {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const QStyle* style = window.style();
  const int barHeight = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
  const int frame = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
  return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + kTitleBarSquares * barHeight +
         2 * frame;
}

// A message box sizes itself to its text and allows its title only a little room: a blank row as
// wide as the title bar needs keeps a long title from being cut. It is added last, as setting an
// informative text builds the box's layout anew.
void FitTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  grid->addItem(new QSpacerItem(TitleBarWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

template <class Emitter>
bool RunBox(const QString& title, const QString& text, Emitter* emitter, void (Emitter::*finished)(),
            const std::function<void()>& operation,
            const std::function<void(QMessageBox&)>& prepare = nullptr) {
  if (emitter == nullptr) return false;  // nothing could ever close the box
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Cancel, nullptr,
                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  box.setObjectName(QStringLiteral("ProgressBox"));
  if (prepare) prepare(box);
  FitTitle(box);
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
