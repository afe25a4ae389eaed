/*
 * Draws the connection dot and writes each change of state to the application trace, at level 3
 * when connected and level 2 when lost. Reporting the same state again neither logs nor repaints.
 */
#include "app/ConnectionIndicator.h"

#include <QPainter>

#include "base/sys/Trace.h"

ConnectionIndicator::ConnectionIndicator(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }

void ConnectionIndicator::SetConnected(bool connected) {
  if (connected == mConnected) return;
  mConnected = connected;
  gTraceApp.WriteLine(connected ? 3 : 2,
                     connected ? "Cloud connection: the server answers" : "Cloud connection: the server cannot be reached");
  update();
}

void ConnectionIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setBrush(QBrush(mConnected ? Qt::green : Qt::red, Qt::SolidPattern));
  painter.setPen(Qt::NoPen);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The circle fills the whole fixed 10 x 10 widget.
  painter.drawEllipse(rect());
}
