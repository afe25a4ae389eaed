// The main window's account client over the account facade (src/account): the facade's worker
// thread wakes the pump, and the pump runs on the GUI thread through a queued invocation, so the
// completions of this class run on the GUI thread.
#pragma once

#include <QObject>
#include <memory>

#include "app/ShellAccount.h"
#include "webapi/AppIdentity.h"

namespace velmora::pass_gate {
class AccountManager;
}

// Carries the account worker's wake-ups to the GUI thread. The worker only emits Woken; the queued
// connection that runs the pump is made, called and dropped on the GUI thread, so nothing made on
// the worker (such as the slot object a queued functor invocation would build there) is handed to
// the GUI thread behind Qt's event-queue lock, which the ThreadSanitizer build cannot see.
class AccountPumpRelay : public QObject {
  Q_OBJECT

 signals:
  void Woken();
};

class AccountShell : public ShellAccount {
 public:
  // A facade for the given account values ("Rigwright" with the program's version, production);
  // its client id and product code are the deployment's.
  explicit AccountShell(const velmora::pass_gate::AccountDeployment& deployment);
  // Stops and joins the facade's worker first; pumps still queued are dropped.
  ~AccountShell() override;

  void RequestUserDetails(UserDetailsCompletion completion) override;
  void SignIn(SignInCompletion completion) override;
  void SignOut(std::function<void()> done) override;

  // The loopback listener's port (-1 when none could be bound).
  int LoopbackPort() const;

 private:
  // The sender and receiver of the queued pumps; it lives on the GUI thread.
  AccountPumpRelay mPumpRelay;
  std::unique_ptr<velmora::pass_gate::AccountManager> mManager;
};

// The program's account client, from the process-wide deployment configuration.
std::unique_ptr<ShellAccount> MakeAccountShell();
