// Keeps the signed-in user's tokens: accepts a token answer only after its checks, stores it in
// the session store, hands out the access token and refreshes it shortly before it expires. Used
// on the request worker thread only, apart from its construction.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "account/TokenSet.h"
#include "webapi/AppIdentity.h"

namespace velmora::pass_gate {

// Told about access-token changes (registered with the request executor; not owned).
class TokenListener {
 public:
  virtual ~TokenListener() = default;
  virtual void AccessTokenChanged(const std::string& accessToken) = 0;
};

class TokenManager {
 public:
  using Clock = std::chrono::system_clock;
  // A check on the identity token of an answer that passed the token checks; an answer it refuses
  // is neither kept nor stored.
  using TokenCheck = std::function<bool(const DecodedJwt& identityToken)>;

  // Loads the stored tokens; from then on the tokens are kept in memory (and stored when they
  // change), so that a session file that cannot be written does not lose them.
  explicit TokenManager(const AppIdentity& identity);
  TokenManager(const TokenManager&) = delete;
  TokenManager& operator=(const TokenManager&) = delete;

  // Replaces the token set by the verified stored one, if any.
  void LoadStoredTokens();
  // The current access token (empty when signed out), refreshed first when fewer than five whole
  // minutes remain before the access or identity token expires. The stored session is read again
  // only while no tokens are held because the last load could not reach it.
  std::string GetAccessToken();
  // Accepts a token answer's body: one key-set fetch when its key id is unknown; a text without a
  // key id signs out in memory. `check` runs before anything is stored.
  void StoreTokensFromResponse(const std::string& text, const TokenCheck& check = {});
  // Stamps, verifies, checks and stores a token answer whose key is known.
  void StoreVerifiedTokens(const std::string& text, const RsaPublicKey& key, const TokenCheck& check = {});
  // Signed out: no token set, and the stored TOKEN entry emptied.
  void DropTokens();
  // The identity token of the current token set, or null.
  const DecodedJwt* DecodedIdToken() const { return mTokens ? &mTokens->identityToken : nullptr; }
  bool IsSignedIn() const { return mSignedIn.load(); }

  // A refresh is due when fewer than five whole minutes remain (299 s is due, 300 s is not).
  static bool RefreshDue(Clock::time_point expiry, Clock::time_point now);

 private:
  void SetSignedIn() { mSignedIn.exchange(mTokens != nullptr); }

  const AppIdentity& mIdentity;
  KeyMap mKeys;
  std::unique_ptr<TokenSet> mTokens;
  std::atomic<bool> mSignedIn{false};
  bool mStoredUnread = false;  // the last load found a session it could not read now
};

// The "sub" of the stored tokens when they verify with the stored keys; empty otherwise. Reads the
// session store only, so any thread may ask.
std::string VerifiedStoredSubject(const AppIdentity& identity);

}  // namespace velmora::pass_gate
