// The cloud fixture servers of the deployment and what every request to them shares.
#include "library/CloudDeployment.h"

#include <QJsonDocument>
#include <QSslCertificate>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/config/DeploymentConfig.h"
#include "base/sys/TraceGroup.h"

namespace kel {

namespace {

// Registered while the library loads, like the base library's groups, so that the start-up
// reading of "trace.ini" switches it and the rewrite at exit keeps it.
TraceGroup gCloudTrace("tw.fixlib.cloud", 1);

// The one group that the namespace-scope object registers at load; every cloud log line goes
// through it.
TraceGroup& CloudTrace() { return gCloudTrace; }

}  // namespace

void CloudLog(unsigned level, const std::string& text) {
  TraceGroup& group = CloudTrace();
  // A failure line (level 0 or 1) switches the group on before writing, so it is written even
  // where "trace.ini" left the group off; progress lines stay subject to the configured state.
  if (level <= 1) group.Enable(true);
  group.WriteLine(level, text);
}

std::int32_t AtoiText(const char* text) {
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  // strtoll stops at the first non-digit and gives 0 when no digits lead, so "12ab" is 12 and
  // "abc" is 0; "99999999999" clamps to 2147483647.
  return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// toLatin1 turns a character Latin-1 cannot hold into "?", which ends the digits there.
std::int32_t AtoiText(const QString& text) { return AtoiText(text.toLatin1().constData()); }

std::int32_t AtoiText(const std::string& text) { return AtoiText(text.c_str()); }

QJsonObject ParseObject(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  // A body that is not valid JSON, is empty, or is a JSON array throws, so callers never see a
  // partial object.
  if (error.error != QJsonParseError::NoError || !document.isObject()) throw XCloudDB();
  return document.object();
}

QString RequiredString(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  // A missing key reads as an undefined value, which is not a string, so it throws like a wrong
  // type.
  if (!value.isString()) throw XCloudDB();
  return value.toString();
}

bool RequiredBool(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isBool()) throw XCloudDB();
  return value.toBool();
}

QJsonArray RequiredArray(const QJsonObject& object) {
  const QJsonValue value = object.value(QLatin1String("data"));
  if (!value.isArray()) throw XCloudDB();
  return value.toArray();
}

// Configuration ---------------------------------------------------------------------------------

std::pair<QString, QString> CloudDeployment::Credentials(int serverIndex) const {
  // An index outside 0 to 2 gives two null strings rather than throwing.
  if (serverIndex < 0 || serverIndex > 2) return {};
  return {users[serverIndex], passwords[serverIndex]};
}

CloudDeployment CloudDeployment::FromConfig() {
  const auto config = rw::DeploymentConfig::Instance();
  CloudDeployment deployment;
  // Each missing key reads as empty or false, so a deployment without a [cloud] section still
  // loads.
  deployment.extraCaFile = QString::fromStdString(config->GetString(kSection, "extra_ca_file").value_or(""));
  deployment.writeAddFixtureUrl = config->GetBool(kSection, "write_add_fixture_url").value_or(false);
  for (int i = 0; i < 3; ++i) {
    const std::string index = std::to_string(i);
    deployment.users[i] = QString::fromStdString(config->GetString(kSection, "db_user" + index).value_or(""));
    deployment.passwords[i] = QString::fromStdString(config->GetString(kSection, "db_password" + index).value_or(""));
  }
  return deployment;
}

QSslConfiguration CloudSslConfiguration() {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  // The configuration is read afresh on each call, so every request built by CloudRequest makes
  // this call again.
  const QString caFile = CloudDeployment::FromConfig().extraCaFile;
  if (!caFile.isEmpty()) {
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    // An unreadable file or one without PEM certificates logs at level 1 and leaves only the
    // system's authorities.
    if (extra.isEmpty()) {
      CloudLog(1, "Cloud: no certificate could be read from the extra CA file " + caFile.toStdString());
    } else {
      configuration.addCaCertificates(extra);
    }
  }
  return configuration;
}

QNetworkRequest CloudRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
  request.setSslConfiguration(CloudSslConfiguration());
  return request;
}

std::string LoggableUrl(const QUrl& url) { return url.toString(QUrl::RemoveUserInfo).toStdString(); }

QUrl EndpointUrl(const QUrl& base, const QString& path, const FormFields& query) {
  QUrl url = base.resolved(QUrl(path));
  // Strict mode keeps every escape as made: "+" stays "%2B" and is never read back as a blank.
  if (!query.empty()) url.setQuery(QString::fromLatin1(EncodeForm(query)), QUrl::StrictMode);
  return url;
}

std::optional<std::int32_t> ParseVersionMark(const std::string& text) {
  // More than ten digits cannot be in range; ten fit in 64 bits, so the check below catches
  // "2147483648". A sign, blanks or an empty text give nothing.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void RestartOnEveryByte(QNetworkReply* reply, QTimer& timer) {
  // Both directions count: a large body going up, a slow answer coming down.
  const auto moved = [&timer] { timer.start(); };
  // The timer as context object drops these connections when the timer is destroyed, so the lambda
  // never touches a dead timer.
  QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, moved);
  QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, moved);
  // Started at once, so a request that never moves a byte still times out.
  timer.start();
}

std::string DurationText(std::chrono::milliseconds time) {
  // 30000 ms gives "30 s", 1500 gives "1500 ms", 0 gives "0 ms".
  if (time.count() > 0 && time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

QString BytesText(qint64 bytes) {
  constexpr qint64 kMiB = 1024 * 1024;
  constexpr qint64 kGiB = 1024 * kMiB;
  // GiB is tested first, so 1073741824 reads "1 GiB", not "1024 MiB"; 134217728 reads "128 MiB".
  if (bytes > 0 && bytes % kGiB == 0) return QStringLiteral("%1 GiB").arg(bytes / kGiB);
  if (bytes > 0 && bytes % kMiB == 0) return QStringLiteral("%1 MiB").arg(bytes / kMiB);
  return QStringLiteral("%1 bytes").arg(bytes);
}

void AbortPastBound(QNetworkReply* reply, qint64 bound,
                    const std::function<void(const std::string&)>& report) {
  const auto refuse = [reply, bound, report](qint64 size) {
    // Once aborted the reply no longer runs, so a later signal neither reports again nor aborts
    // twice.
    if (size <= bound || !reply->isRunning()) return;
    report("its body is larger than " + BytesText(bound).toStdString() + ", the most a reply may hold");
    reply->abort();
  };
  // A stated length says it before the body comes; a body without one (or with a wrong one) is
  // held to the bound by what arrives, at every piece.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // A missing Content-Length leaves the check to readyRead below.
    if (announced.isValid()) refuse(announced.toLongLong());
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply,
                   [reply, refuse] { refuse(reply->bytesAvailable()); });
}

QByteArray EncodeForm(const FormFields& fields) {
  QByteArray body;
  for (const auto& [name, value] : fields) {
    // "&" only between pairs; empty fields give an empty body, and EndpointUrl then sets no query.
    if (!body.isEmpty()) body += '&';
    // Names and values are encoded as UTF-8 with only unreserved characters left alone: "a b+c"
    // becomes "a%20b%2Bc".
    body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
  }
  return body;
}
}  // namespace kel
