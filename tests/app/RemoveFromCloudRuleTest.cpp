// "Remove from Cloud" as the Fixtures menu opens: hidden only for a standard account with a
// fixture of another user selected.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "AppTestSupport.h"
#include "app/AppMainWindow.h"
#include "editor/WorkspaceTestSupport.h"
#include "editor/access/AccessRule.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/WorkspaceTree.h"

namespace {

// Each case builds a fresh window signed in as the case's account, optionally adds a fixture owned
// by the case's owner and selects it, then opens the Fixtures menu; the table expects the action
// hidden only where a standard account meets an owner other than itself.
TEST(RemoveFromCloudRuleTest, FollowsTheOwnerOfTheSelectedFixtureForStandardAccounts) {
  rwtest::EnsureShellApplication();
  // admin@rigwright.invalid is on the development configuration's privileged list.
  const struct {
    // The e-mail the window signs in as and that the status label must show before the rule is
    // checked.
    const char* account;
    const char* owner;  // null: nothing selected
    // The visibility expected for "Remove from Cloud" once the menu has been opened.
    bool shown;
  } cases[] = {
      {"user@example.com", "other@example.com", false},
      {"user@example.com", "user@example.com", true},
      {"user@example.com", "", false},
      {"user@example.com", nullptr, true},
      {"admin@rigwright.invalid", "other@example.com", true},
  };
  for (const auto& c : cases) {
    const std::string account = c.account;
    // The lambda captures the std::string by value, so the account factory keeps its own copy of
    // the e-mail.
    AppMainWindow window(nullptr, [account] { return std::make_unique<rwtest::SignedInAccount>(account); });
    // The label changes only once the window has taken the account, so waiting for it makes sure
    // the rule is judged against the case's account and not against no account at all.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.findChild<QLabel*>("StatusLabel")->text() == QString::fromLatin1(c.account); }));
    if (c.owner != nullptr) {
      auto fixture = rwtest::ValidFixture("Spot", "Velmora");
      // The owner is stored as the fixture's user name, and the rule compares that against the
      // signed-in account.
      fixture->SetUserName(c.owner);
      window.Tree()->Model()->AddFixtureNode(rwtest::ClassOf(*fixture).get(), window.Tree()->selectionModel(),
                                             false);
      // A mode row selects its fixture too.
      const QModelIndex fixtureRow = window.Tree()->Model()->RootItem()->child(0)->index();
      // When the fixture row has child rows, the first one is selected instead; otherwise the
      // selection stays as AddFixtureNode left it.
      if (window.Tree()->Model()->rowCount(fixtureRow) > 0) {
        window.Tree()->selectionModel()->select(window.Tree()->Model()->index(0, 0, fixtureRow),
                                                QItemSelectionModel::ClearAndSelect);
      }
    }
    auto* remove = window.findChild<QAction*>("mActionRemoveFromCloud");
    // The action starts in the opposite of the expected state, so a pass shows that opening the
    // menu set it rather than it just keeping its starting value.
    remove->setVisible(!c.shown);
    // Emitting aboutToShow runs the menu's update without actually popping the menu up.
    emit window.findChild<QMenu*>("menuFixtures")->aboutToShow();
    // The message names the account and the owner ("none" when nothing was selected) so a failing
    // case can be identified.
    EXPECT_EQ(remove->isVisible(), c.shown) << c.account << " / " << (c.owner ? c.owner : "none");
  }
}

}  // namespace
