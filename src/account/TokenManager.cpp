// Token storage, checks and refresh.
#include "account/TokenManager.h"

#include "account/JsonText.h"
#include "account/SessionStore.h"
#include "webapi/AccountText.h"
#include "webapi/WebApiRequest.h"

namespace velmora::pass_gate {

namespace {

void Ignore(const Response&) {}

std::unique_ptr<TokenSet> LoadVerifiedStoredTokens(const AppIdentity& identity, KeyMap* keysOut,
                                                   bool* unavailable = nullptr) {
  const std::string text = SessionStore::LoadToken(identity.ClientId(), unavailable);
  const std::string kid = TokenTextKid(text);
  if (kid.empty()) return nullptr;
  KeyMap keys = KeysFromJson(identity.ClientId());
  const auto key = keys.find(kid);
  std::unique_ptr<TokenSet> tokens =
      key == keys.end() ? nullptr : TokenSet::FromJson(identity, key->second, text);
  if (keysOut != nullptr) *keysOut = std::move(keys);
  return tokens;
}

}  // namespace

TokenManager::TokenManager(const AppIdentity& identity) : mIdentity(identity) { LoadStoredTokens(); }

void TokenManager::LoadStoredTokens() {
  bool unavailable = false;
  mTokens = LoadVerifiedStoredTokens(mIdentity, &mKeys, &unavailable);
  // A session that could not be read now (its key store failed) is read again at the next use.
  mStoredUnread = !mTokens && unavailable;
  SetSignedIn();
}

void TokenManager::StoreVerifiedTokens(const std::string& text, const RsaPublicKey& key,
                                       const TokenCheck& check) {
  nlohmann::json answer = ParseJsonOrNull(text);
  if (!answer.is_object()) answer = nlohmann::json::object();
  answer["access_token_creation_date"] = TimePointToSeconds(Clock::now());
  const std::string stamped = JsonText(answer);
  mTokens = TokenSet::FromJson(mIdentity, key, stamped);
  if (mTokens && check && !check(mTokens->identityToken)) mTokens.reset();
  SetSignedIn();
  // The tokens are kept in memory for the session whether or not they could be stored.
  if (mTokens) {
    mStoredUnread = false;
    SessionStore::SaveToken(mIdentity.ClientId(), stamped);
  }
}

void TokenManager::StoreTokensFromResponse(const std::string& text, const TokenCheck& check) {
  const std::string kid = TokenTextKid(text);
  if (kid.empty()) {
    mTokens.reset();
    mStoredUnread = false;
    SetSignedIn();
    return;
  }
  if (const auto key = mKeys.find(kid); key != mKeys.end()) {
    StoreVerifiedTokens(text, key->second, check);
    return;
  }
  // An unknown key id is the only reason to fetch the key set.
  internal::WebApiGetJWKSetRequest fetch(mIdentity.AuthServerUrl(), &Ignore);
  fetch.Perform(std::string());
  if (!fetch.GetResponse().IsSuccess()) return;
  ReplaceKeysFromJwks(mIdentity.ClientId(), mKeys, fetch.GetResponse().Body());
  if (const auto key = mKeys.find(kid); key != mKeys.end()) StoreVerifiedTokens(text, key->second, check);
}

void TokenManager::DropTokens() {
  mSignedIn.exchange(false);
  mTokens.reset();
  mStoredUnread = false;
  SessionStore::SaveToken(mIdentity.ClientId(), std::string());
}

bool TokenManager::RefreshDue(Clock::time_point expiry, Clock::time_point now) {
  // Whole minutes left, the fraction dropped toward zero: 4 min 59 s counts as 4.
  return std::chrono::duration_cast<std::chrono::minutes>(expiry - now).count() < 5;
}

std::string TokenManager::GetAccessToken() {
  // The tokens live in memory from the load at construction on; the session file is read again
  // only when that load could not reach it.
  if (!mTokens && mStoredUnread) LoadStoredTokens();
  if (!mTokens) return {};
  const Clock::time_point now = Clock::now();
  const bool due =
      RefreshDue(mTokens->AccessTokenExpiry(), now) || RefreshDue(mTokens->identityToken.ExpiryTime(), now);
  if (due) {
    const std::string subject = mTokens->identityToken.StringClaim("sub");
    const std::vector<std::string> audience = mTokens->identityToken.StringListClaim("aud");
    internal::WebApiAccessTokenRefreshRequest refresh(mIdentity.AuthServerUrl(), mIdentity.ClientId(),
                                                      mTokens->refreshToken, &Ignore);
    refresh.Perform(std::string());
    const Response& response = refresh.GetResponse();
    if (!response.IsSuccess()) {
      // Refused; without a connection or while the service fails (5xx) the old tokens stay.
      if (!ServiceUnavailable(response)) mTokens.reset();
    } else {
      // The refreshed identity must be the same user for the same audience; another one is never
      // taken, and the stored tokens go with it.
      bool mismatch = false;
      StoreTokensFromResponse(response.Body(), [&](const DecodedJwt& identityToken) {
        mismatch =
            identityToken.StringClaim("sub") != subject || identityToken.StringListClaim("aud") != audience;
        return !mismatch;
      });
      if (mismatch) DropTokens();
    }
    SetSignedIn();
    if (!mTokens) return {};
  }
  return mTokens->accessToken;
}

std::string VerifiedStoredSubject(const AppIdentity& identity) {
  const std::unique_ptr<TokenSet> tokens = LoadVerifiedStoredTokens(identity, nullptr);
  return tokens ? tokens->identityToken.StringClaim("sub") : std::string();
}

}  // namespace velmora::pass_gate
