#include "app/ProgressBox.h"

#include <QMessageBox>

#include "library/CloudDB.h"
#include "library/FileDownloader.h"

namespace {

template <class Emitter>
bool RunBox(const QString& title, const QString& text, Emitter* emitter, void (Emitter::*finished)(),
            const std::function<void()>& operation) {
  if (emitter == nullptr) return false;  // nothing could ever close the box
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Cancel, nullptr,
                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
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
                        void (kel::FileDownloader::*finished)(), const std::function<void()>& operation) {
  return RunBox(title, text, emitter, finished, operation);
}
