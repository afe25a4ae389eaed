// Reading the account deployment values and building the application identity.
#include "webapi/AppIdentity.h"

#include <optional>
#include <utility>

#include "base/config/DeploymentConfig.h"
#include "webapi/AddressPolicy.h"

namespace velmora::pass_gate {

AccountDeployment AccountDeployment::FromConfig(const rw::DeploymentConfig& config,
                                                std::vector<std::string>& problems) {
  // value_or turns a missing key into empty text.
  const auto text = [&](const char* key) { return config.GetString(kSection, key).value_or(std::string()); };
  const auto checked = [&](const char* key, bool (*valid)(const std::string&)) {
    std::string value = text(key);
    // An empty value is passed through without a problem entry, so only keys that are present but
    // invalid are reported.
    if (value.empty() || valid(value)) return value;
    problems.push_back(std::string("\"") + key + "\" in section [" + kSection +
                       "] is not an https address (http is allowed only for a loopback host)" +
                       (valid == &IsServiceOrigin ? " without a path or trailing \"/\"" : ""));
    // A refused value is cleared, so the deployment holds either an accepted address or empty
    // text.
    return std::string();
  };
  AccountDeployment deployment;
  deployment.clientId = text("client_id");
  deployment.productCode = text("product_code");
  deployment.authServerUrl = checked("auth_server_url", &IsServiceOrigin);
  deployment.authServerUrlStaging = checked("auth_server_url_staging", &IsServiceOrigin);
  deployment.apiServerUrl = checked("api_server_url", &IsServiceOrigin);
  deployment.apiServerUrlStaging = checked("api_server_url_staging", &IsServiceOrigin);
  deployment.confirmationPageUrl = checked("confirmation_page_url", &IsPermittedAddress);
  // extra_ca_file is not checked here; the transport warns when it cannot read the file.
  deployment.extraCaFile = text("extra_ca_file");
  return deployment;
}

AccountDeployment AccountDeployment::FromProcessConfig() {
  std::vector<std::string> ignored;  // a bad address reads as empty and fails at its first use
  return FromConfig(*rw::DeploymentConfig::Instance(), ignored);
}

// The process configuration is read again at every construction through this delegating
// constructor.
AppIdentity::AppIdentity(std::string clientId, std::string productCode, std::string applicationName,
                         std::string applicationVersion, std::int32_t production)
    : AppIdentity(std::move(clientId), std::move(productCode), std::move(applicationName),
                  std::move(applicationVersion), production, AccountDeployment::FromProcessConfig()) {}

// Only the four server addresses are taken from the deployment; the client id and product code
// come from the constructor's own arguments, and the confirmation page and CA file are not stored.
AppIdentity::AppIdentity(std::string clientId, std::string productCode, std::string applicationName,
                         std::string applicationVersion, std::int32_t production,
                         const AccountDeployment& deployment)
    : mClientId(std::move(clientId)),
      mProductCode(std::move(productCode)),
      mApplicationName(std::move(applicationName)),
      mApplicationVersion(std::move(applicationVersion)),
      mProduction(production),
      mAuthProduction(deployment.authServerUrl),
      mAuthStaging(deployment.authServerUrlStaging),
      mApiProduction(deployment.apiServerUrl),
      mApiStaging(deployment.apiServerUrlStaging) {}

}  // namespace velmora::pass_gate
