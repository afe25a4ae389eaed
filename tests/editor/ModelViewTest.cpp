// The value table behind a real table view, edited with the keyboard as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include "editor/EditorTestSupport.h"
#include "editor/WidgetTestSupport.h"
#include "editor/models/AttributeValuesTableModel.h"

namespace {

using rwtest::MakeList;
using rwtest::Spans;
using rwtest::SpansOf;

// Opens the view's editor on the cell, types the text over its content and confirms with Enter.
void TypeInto(QTableView& view, const QModelIndex& index, const QString& text) {
  view.setCurrentIndex(index);
  view.edit(index);
  auto* editor = view.viewport()->findChild<QSpinBox*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
  // The delegate commits and closes through a queued call, and deletes the editor later.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(view.viewport()->findChild<QSpinBox*>(), nullptr);
}

TEST(ModelView, TypedStartsFollowTheOrderingRules) {
  rwtest::EnsureApplication();
  Fe::AttributeValuesList list = MakeList({{0, 9}, {10, 19}});
  AttributeValuesTableModel model(&list);
  model.autoOffset = false;
  QWidget pane;
  auto* view = new QTableView(&pane);
  view->setObjectName("valuesTable");
  view->setModel(&model);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

  QTableView* table = pane.findChild<QTableView*>("valuesTable");
  ASSERT_NE(table, nullptr);
  TypeInto(*table, model.index(1, 1), QStringLiteral("5"));
  EXPECT_EQ(SpansOf(list), (Spans{{0, 9}, {10, 19}})) << "below the previous end: refused";
  EXPECT_EQ(model.index(1, 1).data().toInt(), 10);

  TypeInto(*table, model.index(1, 1), QStringLiteral("12"));
  EXPECT_EQ(SpansOf(list), (Spans{{0, 9}, {12, 19}}));
}

}  // namespace
