// The shell's dialogs and the output window, driven by object name.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/CloudIntegrityCheckDialog.h"
#include "app/CloudSettingsDialog.h"
#include "app/ManufacturerNameOptions.h"
#include "app/OutputWindow.h"
#include "app/ShellLibrary.h"

namespace {

// Looks up a child of type T by object name. A missing child, or one of another type, records a
// non-fatal failure tagged with the name. It still returns the lookup result, which is nullptr in
// that case.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Calls rwtest::EnsureShellApplication before each test, because Qt widgets cannot be built until
// an application object exists.
class IntegrityDialogTest : public testing::Test {
 protected:
  void SetUp() override { rwtest::EnsureShellApplication(); }
};

// With 42 fixtures the count label reads "(42)", and both range spin boxes top out at 41, the last
// zero-based index. Scan All starts checked, which keeps the range widget disabled. The limit
// widget stays disabled while "open failed" is unchecked.
TEST_F(IntegrityDialogTest, StartsWithScanAllAndTheCount) {
  IntegrityScanOptions options;
  options.fixtureCount = 42;
  CloudIntegrityCheckDialog dialog(&options);
  EXPECT_EQ(dialog.objectName(), "CloudIntegrityCheckDialog");
  EXPECT_EQ(dialog.windowTitle(), "Cloud Integrity Check");
  EXPECT_EQ(Child<QLabel>(dialog, "countLabel")->text(), "(42)");
  EXPECT_TRUE(Child<QCheckBox>(dialog, "scanAllCheckBox")->isChecked());
  EXPECT_FALSE(Child<QWidget>(dialog, "rangeWidget")->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>(dialog, "openFailedCheckBox")->isChecked());
  EXPECT_FALSE(Child<QWidget>(dialog, "limitWidget")->isEnabled());
  EXPECT_EQ(Child<QLabel>(dialog, "errorLabel")->text(), "");
  EXPECT_EQ(Child<QSpinBox>(dialog, "startSpinBox")->maximum(), 41);
  EXPECT_EQ(Child<QSpinBox>(dialog, "endSpinBox")->maximum(), 41);
}

// Clicking Start with a start past the end keeps the dialog open, shows a red message and a red
// range widget, and writes nothing into the options. Once the range is corrected, Start accepts
// and copies the range in.
TEST_F(IntegrityDialogTest, StartAfterEndIsShownInTheDialogAndChangesNoRange) {
  IntegrityScanOptions options;
  options.fixtureCount = 10;
  options.rangeStart = 3;
  options.rangeEnd = 4;
  CloudIntegrityCheckDialog dialog(&options);
  // The dialog is shown so that isVisible after the click can tell whether Start closed it.
  dialog.show();
  Child<QCheckBox>(dialog, "scanAllCheckBox")->setChecked(false);
  EXPECT_TRUE(Child<QWidget>(dialog, "rangeWidget")->isEnabled());
  EXPECT_EQ(Child<QSpinBox>(dialog, "endSpinBox")->value(), 9);  // unchecking "Scan All" sets the last index
  Child<QSpinBox>(dialog, "startSpinBox")->setValue(7);
  Child<QSpinBox>(dialog, "endSpinBox")->setValue(5);
  // Start 7 against end 5 is the refused case.
  QTest::mouseClick(Child<QPushButton>(dialog, "startButton"), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  // A dialog that was never accepted keeps QDialog's initial result, Rejected.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Child<QLabel>(dialog, "errorLabel")->text(),
            "<font color='red'>Start of range greater than end of range </font>");
  EXPECT_EQ(Child<QWidget>(dialog, "rangeWidget")->styleSheet(), "background-color:red;");
  // The options still hold the constructor's 3 and 4, so a refused Start wrote nothing.
  EXPECT_EQ(options.rangeStart, 3);
  EXPECT_EQ(options.rangeEnd, 4);

  // Corrected, the same dialog accepts.
  Child<QSpinBox>(dialog, "endSpinBox")->setValue(7);
  // With start 7 and end 7 the range is valid: equal bounds are allowed.
  QTest::mouseClick(Child<QPushButton>(dialog, "startButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(options.useRange);
  EXPECT_EQ(options.rangeStart, 7);
  EXPECT_EQ(options.rangeEnd, 7);
  // On acceptance, position takes the range start (7), batch size reads 20 and failedCount comes
  // back as 0.
  EXPECT_EQ(options.position, 7);
  EXPECT_EQ(options.batchSize, 20);
  EXPECT_EQ(options.failedCount, 0);
}

// With one fixture both spin boxes have maximum 0. Turning Scan All off and on again disables the
// range once more. Accepting then clears useRange and leaves the range at 0..0, copies the
// open-failed choice with its limit of 12, and turns a failedCount of 5 into 0.
TEST_F(IntegrityDialogTest, ScanAllTakesEveryFixtureAndKeepsTheLimitState) {
  IntegrityScanOptions options;
  options.fixtureCount = 1;
  options.failedCount = 5;
  CloudIntegrityCheckDialog dialog(&options);
  EXPECT_EQ(Child<QSpinBox>(dialog, "startSpinBox")->maximum(), 0);
  EXPECT_EQ(Child<QSpinBox>(dialog, "endSpinBox")->maximum(), 0);
  Child<QCheckBox>(dialog, "scanAllCheckBox")->setChecked(false);
  Child<QCheckBox>(dialog, "scanAllCheckBox")->setChecked(true);
  EXPECT_FALSE(Child<QWidget>(dialog, "rangeWidget")->isEnabled());
  Child<QCheckBox>(dialog, "openFailedCheckBox")->setChecked(true);
  EXPECT_TRUE(Child<QWidget>(dialog, "limitWidget")->isEnabled());
  Child<QSpinBox>(dialog, "limitOpenSpinBox")->setValue(12);
  // accept() is called directly rather than clicking Start, so this dialog never needs to be
  // shown.
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(options.useRange);
  EXPECT_EQ(options.rangeStart, 0);
  EXPECT_EQ(options.rangeEnd, 0);
  EXPECT_TRUE(options.openFailed);
  EXPECT_TRUE(options.limitOpen);
  EXPECT_EQ(options.openLimit, 12);
  EXPECT_EQ(options.failedCount, 0);
}

// Cancel rejects and leaves batchSize at the 99 set before the dialog was built.
TEST_F(IntegrityDialogTest, CancelLeavesTheOptionsAlone) {
  IntegrityScanOptions options;
  options.fixtureCount = 5;
  options.batchSize = 99;
  CloudIntegrityCheckDialog dialog(&options);
  dialog.show();
  QTest::mouseClick(Child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(options.batchSize, 99);
}

// The constructor argument is a zero-based index into the three server buttons. For example, 1
// checks rbServer2 ("Public"), and CheckedId reports 1; clicking rbServer3 makes it 2.
TEST(CloudSettingsDialogTest, ChecksTheActiveServerAndReturnsTheChoice) {
  rwtest::EnsureShellApplication();
  CloudSettingsDialog dialog(1);
  EXPECT_EQ(dialog.windowTitle(), "Cloud Settings");
  EXPECT_EQ(Child<QRadioButton>(dialog, "rbServer1")->text(), "Production");
  EXPECT_EQ(Child<QRadioButton>(dialog, "rbServer2")->text(), "Public");
  EXPECT_EQ(Child<QRadioButton>(dialog, "rbServer3")->text(), "Dev");
  EXPECT_TRUE(Child<QRadioButton>(dialog, "rbServer2")->isChecked());
  EXPECT_EQ(dialog.CheckedId(), 1);
  Child<QRadioButton>(dialog, "rbServer3")->click();
  EXPECT_EQ(dialog.CheckedId(), 2);

  // An index past the last button (5) checks none, and CheckedId returns -1.
  CloudSettingsDialog outOfRange(5);
  EXPECT_EQ(outOfRange.CheckedId(), -1);
}

// Runs Edit and, once the dialog is up, presses the named button of its button box.
bool EditAndPress(ManufacturerNameOptions& dialog, QString& name, QDialogButtonBox::StandardButton button,
                  const QString& typed = QString()) {
  // A zero-delay timer fires only when an event loop runs, so the typing and the click happen
  // inside Edit while the dialog is up. The lambda captures dialog, button and typed by reference,
  // so it must fire before EditAndPress returns.
  QTimer::singleShot(0, &dialog, [&] {
    // The default typed argument is a null QString, which leaves the combo's text as Edit set it.
    if (!typed.isNull()) dialog.findChild<QComboBox*>("cbManufacturers")->setCurrentText(typed);
    dialog.findChild<QDialogButtonBox*>("buttonBox")->button(button)->click();
  });
  return dialog.Edit(name);
}

// The combo lists the library's names sorted ("Alpha" before "Zeta", though they were added the
// other way round). Ok with a name not in the list returns it unchanged. Cancel leaves the name
// alone even after "Zeta" was typed, and Ok with "Zeta" writes it back.
TEST(ManufacturerNameOptionsTest, EditReturnsTheChosenNameOnlyOnOk) {
  rwtest::EnsureShellApplication();
  NullShellLibrary library;
  library.AddManufacturerName("Zeta");
  library.AddManufacturerName("Alpha");
  ManufacturerNameOptions dialog(&library, nullptr);
  auto* combo = dialog.findChild<QComboBox*>("cbManufacturers");
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), "Alpha");
  EXPECT_EQ(combo->itemText(1), "Zeta");

  QString name = "Unknown Maker";
  EXPECT_TRUE(EditAndPress(dialog, name, QDialogButtonBox::Ok));
  EXPECT_EQ(name, "Unknown Maker");  // an unknown name comes back unchanged
  EXPECT_EQ(dialog.windowTitle(), "Manufacturer Name");
  EXPECT_FALSE(EditAndPress(dialog, name, QDialogButtonBox::Cancel, "Zeta"));
  EXPECT_EQ(name, "Unknown Maker");
  EXPECT_TRUE(EditAndPress(dialog, name, QDialogButtonBox::Ok, "Zeta"));
  EXPECT_EQ(name, "Zeta");
}

// Given a combo box, the dialog's own combo uses that combo's model. An item added through the
// dialog therefore shows in the pane's combo, taking its count from 2 to 3.
TEST(ManufacturerNameOptionsTest, SharesTheGivenComboBoxList) {
  rwtest::EnsureShellApplication();
  QComboBox paneCombo;
  paneCombo.addItems({"One", "Two"});
  // With a null library the list comes only from paneCombo.
  ManufacturerNameOptions dialog(nullptr, nullptr, &paneCombo);
  auto* combo = dialog.findChild<QComboBox*>("cbManufacturers");
  EXPECT_EQ(combo->model(), paneCombo.model());
  combo->addItem("Three");
  EXPECT_EQ(paneCombo.count(), 3);
}

// Each Append puts a newline before its text, so two appends give "\nfirst\n" followed by the
// second line. The std::string overload reads its bytes as UTF-8. The clear button empties the
// text, and the next Append again starts with a newline.
TEST(OutputWindowTest, AppendsLinesAndClears) {
  rwtest::EnsureShellApplication();
  OutputWindow window;
  window.Append(QStringLiteral("first"));
  window.Append(std::string("zw\xc3\xb6lf"));
  EXPECT_EQ(window.Text(), QString::fromUtf8("\nfirst\nzw\xc3\xb6lf"));
  QTest::mouseClick(window.findChild<QPushButton*>("mClearBtn"), Qt::LeftButton);
  EXPECT_EQ(window.Text(), "");
  window.Append(QStringLiteral("again"));
  EXPECT_EQ(window.Text(), "\nagain");
}

}  // namespace
