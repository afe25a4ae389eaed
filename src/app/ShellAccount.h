// What the main window asks of the account client: the signed-in user's details. The account
// client (src/account) provides the real implementation; until it is wired in, the shell uses
// NullShellAccount, which never answers, so the window stays disabled with "Not connected".
#pragma once

#include <functional>
#include <memory>
#include <string>

class ShellAccount {
 public:
  // The user's e-mail on success, empty text when the sign-in failed. May run on any thread, at
  // most once per request.
  using UserDetailsCompletion = std::function<void(const std::string& userName)>;

  virtual ~ShellAccount() = default;
  // Asks for the signed-in user's details, signing in first when needed.
  virtual void RequestUserDetails(UserDetailsCompletion completion) = 0;
};

// Never answers: nobody is ever signed in.
class NullShellAccount : public ShellAccount {
 public:
  void RequestUserDetails(UserDetailsCompletion) override {}
};

// Makes the account client the main window uses; the program's default makes a NullShellAccount.
using ShellAccountFactory = std::function<std::unique_ptr<ShellAccount>()>;
