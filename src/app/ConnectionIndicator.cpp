#include "app/ConnectionIndicator.h"

#include <QPainter>

ConnectionIndicator::ConnectionIndicator(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }

void ConnectionIndicator::SetConnected(bool connected) {
  if (connected == mConnected) return;
  mConnected = connected;
  update();
}

void ConnectionIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setBrush(QBrush(mConnected ? Qt::green : Qt::red, Qt::SolidPattern));
  painter.setPen(Qt::NoPen);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.drawEllipse(rect());
}
