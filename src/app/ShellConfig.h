// The deployment values of the application shell, read from the deployment configuration's
// [shell] and [crash_report] sections:
//   [shell]
//   organisation_domain = example.com
//   privileged_accounts = a@example.com,b@example.com   (comma-separated, compared exactly)
//   about_notice = Copyright%20...                      (percent-encoded: the file keeps no blanks)
//   terms_url = https://example.com/terms
//   [crash_report]
//   dsn = https://<32 hex digits>@host/<project id>
// A missing value gives empty text (an empty list).
#pragma once

#include <QString>
#include <set>
#include <string>

namespace rw::app {

QString OrganisationDomain();
std::set<std::string> PrivilegedAccounts();
QString AboutNotice();
QString TermsAddress();
std::string CrashReportDsn();

}  // namespace rw::app
