// The account client's application identity and its deployment values: client id, product code,
// the production and staging addresses of the authorisation and API servers, the sign-in
// confirmation page and the extra CA file, all read from the deployment configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rw {
class DeploymentConfig;
}

namespace velmora::pass_gate {

// The account values of a deployment, from the section [account] of the deployment configuration:
//   client_id, product_code            the OAuth client id and the product code of the events
//   auth_server_url, auth_server_url_staging, api_server_url, api_server_url_staging
//                                      https origins (http only for a loopback host), no trailing "/"
//   confirmation_page_url              the page the browser shows after sign-in (https)
//   extra_ca_file                      a PEM file of certificate authorities trusted in addition
//                                      to the system's (for the loopback stand-ins)
struct AccountDeployment {
  static constexpr const char* kSection = "account";

  std::string clientId;
  std::string productCode;
  std::string authServerUrl;
  std::string authServerUrlStaging;
  std::string apiServerUrl;
  std::string apiServerUrlStaging;
  std::string confirmationPageUrl;
  std::string extraCaFile;

  // Reads the values; an address that is not a permitted origin (or page address) is left empty
  // and its key named in problems. Missing keys read as empty text.
  static AccountDeployment FromConfig(const rw::DeploymentConfig& config, std::vector<std::string>& problems);
  // The same from the process-wide deployment configuration.
  static AccountDeployment FromProcessConfig();
};

// The identity the account facade is created with; it never changes.
class AppIdentity {
 public:
  // Addresses from the process-wide deployment configuration.
  AppIdentity(std::string clientId, std::string productCode, std::string applicationName,
              std::string applicationVersion, std::int32_t production);
  AppIdentity(std::string clientId, std::string productCode, std::string applicationName,
              std::string applicationVersion, std::int32_t production, const AccountDeployment& deployment);

  const std::string& ClientId() const { return mClientId; }
  const std::string& ProductCode() const { return mProductCode; }
  const std::string& ApplicationName() const { return mApplicationName; }
  const std::string& ApplicationVersion() const { return mApplicationVersion; }
  std::int32_t Production() const { return mProduction; }

  // The production address when the production flag is non-zero, else the staging address.
  const std::string& AuthServerUrl() const { return mProduction != 0 ? mAuthProduction : mAuthStaging; }
  const std::string& ApiServerUrl() const { return mProduction != 0 ? mApiProduction : mApiStaging; }

 private:
  std::string mClientId;
  std::string mProductCode;
  std::string mApplicationName;
  std::string mApplicationVersion;
  std::int32_t mProduction;
  std::string mAuthProduction;
  std::string mAuthStaging;
  std::string mApiProduction;
  std::string mApiStaging;
};

}  // namespace velmora::pass_gate
