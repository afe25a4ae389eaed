/*
 * Backs the output pane with a document that its text view owns. Append writes through a cursor
 * placed at the document's end, while Clear, SetText and Text act on the whole document.
 */
#include "app/OutputWindow.h"

#include <QTextCursor>
#include <QTextDocument>

#include "ui_OutputWindow.h"

OutputWindow::OutputWindow(QWidget* parent) : QWidget(parent), mUi(std::make_unique<Ui::OutputWindow>()) {
  mUi->setupUi(this);
  // Parenting the document to the view means it is freed along with the view.
  mUi->mOutputTextView->setDocument(new QTextDocument(mUi->mOutputTextView));
  connect(mUi->mClearBtn, &QPushButton::clicked, this, &OutputWindow::OnCmClear);
}

OutputWindow::~OutputWindow() = default;

void OutputWindow::Append(const QString& text) {
  QTextCursor cursor(mUi->mOutputTextView->document());
  cursor.movePosition(QTextCursor::End);
  // The separator goes before each message rather than after it, so the document never ends with a
  // trailing blank line.
  cursor.insertText(QStringLiteral("\r\n"));
  cursor.insertText(text);
}

void OutputWindow::Append(const std::string& text) {
  Append(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

void OutputWindow::Clear() { mUi->mOutputTextView->document()->clear(); }

void OutputWindow::SetText(const QString& text) { mUi->mOutputTextView->document()->setPlainText(text); }

QString OutputWindow::Text() const { return mUi->mOutputTextView->document()->toPlainText(); }

void OutputWindow::OnCmClear() { Clear(); }
