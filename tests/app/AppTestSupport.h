// Shared set-up of the shell tests: one QApplication with the program's names, and an account
// that signs in at once.
#pragma once

#include <QApplication>
#include <QString>
#include <string>

#include "../library/LibraryTestSupport.h"
#include "app/ShellAccount.h"
#include "library/TWFixtureLib.h"

namespace rwtest {

inline void EnsureShellApplication() {
  static int argc = 1;
  static char name[] = "rw_app_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() != nullptr) return;
  new QApplication(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("VelmoraCo"));
  QCoreApplication::setApplicationName(QStringLiteral("Rigwright"));
}

// The workspace file the shell loads and saves.
inline QString WorkspaceFile() {
  const KEP::String path = kel::WorkspaceDbPath();
  return QString::fromUtf16(path.Chars(), path.Len());
}

// Signs the given account in at once, as a verified identity.
class SignedInAccount : public ShellAccount {
 public:
  explicit SignedInAccount(std::string email) : mEmail(std::move(email)) {}
  void RequestUserDetails(UserDetailsCompletion completion) override { completion(mEmail, true); }
  void SignIn(SignInCompletion completion) override { completion(true, mEmail); }
  void SignOut(std::function<void()> done) override { done(); }

 private:
  std::string mEmail;
};

}  // namespace rwtest
