/*
 * Reads the shell's deployment values through one helper that turns a missing key into empty text,
 * and splits the privileged-accounts list by hand.
 */
#include "app/ShellConfig.h"

#include <QByteArray>
#include <QUrl>

#include "base/config/DeploymentConfig.h"

namespace rw::app {
namespace {

std::string Value(const char* section, const char* key) {
  return rw::DeploymentConfig::Instance()->GetString(section, key).value_or(std::string());
}

}  // namespace

QString OrganisationDomain() { return QString::fromStdString(Value("shell", "organisation_domain")); }

std::set<std::string> PrivilegedAccounts() {
  std::set<std::string> accounts;
  const std::string list = Value("shell", "privileged_accounts");
  size_t start = 0;
  // The loop also runs when start equals the size, so the piece after the last comma is taken. For
  // "a,,b" the pieces are "a", an empty one that is skipped, and "b"; pieces are not trimmed.
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) accounts.insert(list.substr(start, comma - start));
    start = comma + 1;
  }
  return accounts;
}

QString AboutNotice() {
  return QUrl::fromPercentEncoding(QByteArray::fromStdString(Value("shell", "about_notice")));
}

QString TermsAddress() { return QString::fromStdString(Value("shell", "terms_url")); }

std::string CrashReportDsn() { return Value("crash_report", "dsn"); }

}  // namespace rw::app
