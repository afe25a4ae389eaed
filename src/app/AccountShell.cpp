#include "app/AccountShell.h"

#include "account/AccountManager.h"
#include "app/Version.h"

using velmora::pass_gate::AccountDeployment;
using velmora::pass_gate::AccountManager;
using velmora::pass_gate::Response;
using velmora::pass_gate::UserDetails;

AccountShell::AccountShell(const AccountDeployment& deployment)
    : mManager(std::make_unique<AccountManager>(deployment.clientId, deployment.productCode, "Rigwright",
                                                GetVersionString(), true, deployment)) {
  AccountManager* manager = mManager.get();
  AccountPumpRelay* relay = &mPumpRelay;
  // The pump runs on the GUI thread, the relay's; a wake-up still queued when the relay is
  // destroyed is dropped.
  QObject::connect(
      relay, &AccountPumpRelay::Woken, relay, [manager] { manager->RunQueuedCallbacks(); },
      Qt::QueuedConnection);
  // Called on the worker thread after each queued completion.
  mManager->SetWakeUpCallback([relay] { emit relay->Woken(); });
}

AccountShell::~AccountShell() { mManager.reset(); }

void AccountShell::RequestUserDetails(UserDetailsCompletion completion) {
  // The details decide who is signed in: a stored profile signs the user in also while the service
  // cannot be reached. Only an answer of the service counts as a verified identity.
  mManager->RequestUserDetails(
      [completion = std::move(completion)](const Response& response, std::unique_ptr<UserDetails> details) {
        completion(details ? details->email : std::string(), details && response.IsSuccess());
      });
}

void AccountShell::SignIn(SignInCompletion completion) {
  mManager->SignIn(
      [completion = std::move(completion)](const Response& response, std::unique_ptr<UserDetails> details) {
        // A failed response: an error text or a status outside 100 to 399.
        if (!response.IsSuccess()) {
          completion(false, std::string());
          return;
        }
        completion(true, details ? details->email : std::string());
      });
}

void AccountShell::SignOut(std::function<void()> done) {
  mManager->SignOut([done = std::move(done)](const Response&) { done(); });
}

int AccountShell::LoopbackPort() const { return mManager->LoopbackPort(); }

std::unique_ptr<ShellAccount> MakeAccountShell() {
  return std::make_unique<AccountShell>(AccountDeployment::FromProcessConfig());
}
