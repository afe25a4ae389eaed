// ConnectionIndicator: a 10 x 10 dot, red while the cloud connection is down, green while it is up.
#pragma once

#include <QWidget>

class ConnectionIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit ConnectionIndicator(QWidget* parent = nullptr);

  bool IsConnected() const { return mConnected; }

 public slots:
  // Stores the state; repaints only when it changed.
  void SetConnected(bool connected);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool mConnected = false;
};
