// The eliding painter of a status bar's message.
#include "app/StatusMessageElider.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <vector>

namespace {

// While a message is shown the bar hides its normal widgets, so the widgets it still shows are
// the permanent ones (and the size grip, when enabled).
std::vector<QWidget*> ShownWidgets(const QStatusBar& bar) {
  std::vector<QWidget*> shown;
  for (QWidget* child : bar.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child->isVisible() && !child->isWindow()) shown.push_back(child);
  }
  return shown;
}

}  // namespace

StatusMessageElider::StatusMessageElider(QObject* parent) : QObject(parent) {}

void StatusMessageElider::Watch(QStatusBar* bar) {
  if (mBar != nullptr) {
    mBar->removeEventFilter(this);
    mBar->update();
  }
  mBar = bar;
  if (bar == nullptr) return;
  bar->installEventFilter(this);
  bar->update();
}

QRect StatusMessageElider::MessageRect(const QStatusBar& bar) {
  const bool rightToLeft = bar.layoutDirection() == Qt::RightToLeft;
  int left = 6;
  int right = bar.width() - 12;
  for (const QWidget* widget : ShownWidgets(bar)) {
    const int gap = qobject_cast<const QSizeGrip*>(widget) != nullptr ? 0 : 2;
    if (rightToLeft) {
      left = std::max(left, widget->geometry().right() + 1 + gap);
    } else {
      right = std::min(right, widget->x() - gap);
    }
  }
  return QRect(left, 0, std::max(0, right - left), bar.height());
}

QString StatusMessageElider::FittedMessage(const QStatusBar& bar) {
  QString text = bar.currentMessage();
  for (QChar& c : text) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator) {
      c = QLatin1Char(' ');
    }
  }
  return bar.fontMetrics().elidedText(text, Qt::ElideRight, MessageRect(bar).width());
}

bool StatusMessageElider::eventFilter(QObject* watched, QEvent* event) {
  // The type first: a bar being destroyed still sends events here, and is no QStatusBar by then.
  if (event->type() != QEvent::Paint) return false;
  auto* bar = qobject_cast<QStatusBar*>(watched);
  if (bar == nullptr || bar != mBar || bar->currentMessage().isEmpty()) return false;
  Paint(*bar, *static_cast<QPaintEvent*>(event));
  return true;
}

// The bar's own painting, with the message fitted instead of clipped mid-letter: the panel, the
// frames of the widgets shown beside the message, then the message.
void StatusMessageElider::Paint(QStatusBar& bar, const QPaintEvent& event) {
  QPainter painter(&bar);
  QStyleOption panel;
  panel.initFrom(&bar);
  bar.style()->drawPrimitive(QStyle::PE_PanelStatusBar, &panel, &painter, &bar);
  for (QWidget* widget : ShownWidgets(bar)) {
    if (qobject_cast<QSizeGrip*>(widget) != nullptr) continue;
    const QRect frame = widget->geometry().adjusted(-2, -1, 2, 1);
    if (!event.rect().intersects(frame)) continue;
    QStyleOption option;
    option.rect = frame;
    option.palette = bar.palette();
    option.state = QStyle::State_None;
    bar.style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &option, &painter, widget);
  }
  painter.setPen(bar.palette().windowText().color());
  painter.drawText(MessageRect(bar), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                   FittedMessage(bar));
}
