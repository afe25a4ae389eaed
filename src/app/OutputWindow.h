// OutputWindow: the text pane of the "Status Output" dock. Messages are appended line by line;
// the Clear button empties it.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

namespace Ui {
class OutputWindow;
}

class OutputWindow : public QWidget {
  Q_OBJECT

 public:
  explicit OutputWindow(QWidget* parent = nullptr);
  ~OutputWindow() override;

  // Inserts "\r\n" and then the text at the end of the document, so every message starts on a
  // new line (and the document begins with an empty one).
  void Append(const QString& text);
  // The same for UTF-8 text.
  void Append(const std::string& text);
  void Clear();
  // Replaces the whole document with the plain text.
  void SetText(const QString& text);
  // The document as plain text.
  QString Text() const;

 public slots:
  void OnCmClear();

 private:
  std::unique_ptr<Ui::OutputWindow> mUi;
};
