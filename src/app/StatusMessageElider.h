// StatusMessageElider: paints a status bar's timed message cut with an ellipsis where the room
// beside the bar's status widgets ends, so that a long message never runs into them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QPaintEvent;
class QStatusBar;

class StatusMessageElider : public QObject {
  Q_OBJECT

 public:
  explicit StatusMessageElider(QObject* parent = nullptr);

  // Paints the messages of bar from now on; the bar watched before (if any) is let go. Null lets
  // go only. The bar keeps the whole text as its current message.
  void Watch(QStatusBar* bar);

  // Where the bar shows a message: from 6 pixels in to 2 pixels before the nearest status widget
  // still shown beside the message (12 pixels before the bar's end when there is none).
  static QRect MessageRect(const QStatusBar& bar);
  // The bar's current message as it fits MessageRect: whole when it fits, else cut at the end
  // with an ellipsis; line breaks count as spaces. Empty without a message.
  static QString FittedMessage(const QStatusBar& bar);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static void Paint(QStatusBar& bar, const QPaintEvent& event);

  QPointer<QStatusBar> mBar;
};
