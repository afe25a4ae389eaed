// What the main window asks of the account client: the signed-in user's e-mail, a browser
// sign-in and a sign-out. The program uses AccountShell (the account client of src/account); a
// window made without an account factory uses NullShellAccount, which never answers, so the window
// stays disabled with "Not connected".
//
// Completions may run on any thread (the account worker), each at most once, and never after the
// account object is destroyed; they must not touch the window beyond emitting a queued signal or
// starting another request.
#pragma once

#include <functional>
#include <memory>
#include <string>

class ShellAccount {
 public:
  // The e-mail of the stored or refreshed user details (empty when there are none), and whether the
  // service has just confirmed the identity (false for a stored profile used without the service).
  using UserDetailsCompletion = std::function<void(const std::string& email, bool verified)>;
  // Whether the sign-in's response succeeded, and the delivered e-mail (empty when none came). A
  // successful sign-in has verified the identity.
  using SignInCompletion = std::function<void(bool succeeded, const std::string& email)>;

  virtual ~ShellAccount() = default;
  // Asks for the signed-in user's details.
  virtual void RequestUserDetails(UserDetailsCompletion completion) = 0;
  // Starts the browser sign-in.
  virtual void SignIn(SignInCompletion completion) = 0;
  // Signs the current account out; done runs whatever the outcome.
  virtual void SignOut(std::function<void()> done) = 0;
};

// Never answers: nobody is ever signed in.
class NullShellAccount : public ShellAccount {
 public:
  void RequestUserDetails(UserDetailsCompletion) override {}
  void SignIn(SignInCompletion) override {}
  void SignOut(std::function<void()>) override {}
};

// Makes the account client the main window uses; without one the window uses a NullShellAccount.
using ShellAccountFactory = std::function<std::unique_ptr<ShellAccount>()>;
