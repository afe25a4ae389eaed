/*
 * Builds the https address of the update notification from the configured host, fetches it with
 * one asynchronous GET and turns its JSON into the latest version, the download link and a verdict
 * emitted through updateAvailable. CheckForUpdate only starts the request; the reply's handlers
 * run later on the event loop. A body read in full passes through ReadNotification, ParseBody and
 * ParseNotification, which stores the texts before IsNewerVersion compares them with the running
 * version. ParseVersion and IsNewer are static and compare version texts number by number.
 */
#include "app/UpdateChecker.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "app/Version.h"
#include "base/config/DeploymentConfig.h"

namespace {

// A missing key or section reads as an empty string, which the callers take as not configured.
std::string UpdateValue(const char* key) {
  return rw::DeploymentConfig::Instance()->GetString("update", key).value_or(std::string());
}

}  // namespace

// Owns the access manager for as long as the checker lives, through mNetwork.
struct UpdateChecker::Network {
  QNetworkAccessManager manager;
};

UpdateChecker::UpdateChecker() : mNetwork(std::make_unique<Network>()) {}

UpdateChecker::~UpdateChecker() = default;

QUrl UpdateChecker::NotificationUrl() {
  const QString host = QString::fromStdString(UpdateValue("notification_host"));
  if (host.isEmpty()) return {};
  // Only a host with an optional port: no user, path, query or fragment can come in this way.
  const QUrl url(QStringLiteral("https://") + host + QString::fromLatin1(kNotificationPath),
                 QUrl::StrictMode);
  // For example, a host "cdn.example.com:8443" passes; "user@host" gives user info, "host?x" a
  // query and "host/other" a different path, so each returns an empty address.
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
      url.hasFragment() || url.path() != QString::fromLatin1(kNotificationPath)) {
    return {};
  }
  return url;
}

void UpdateChecker::CheckForUpdate() {
  const QUrl url = NotificationUrl();
  if (url.isEmpty()) {
    qDebug() << "Update check: no notification host configured";
    emit updateAvailable(false);
    return;
  }
  QNetworkRequest request(url);
  // Redirects are not followed, so the request goes only to the configured host.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  const std::string caFile = UpdateValue("extra_ca_file");
  if (!caFile.empty()) {
    // The extra certificates are added to the default authorities rather than replacing them.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = tls.caCertificates();
    authorities += QSslCertificate::fromPath(QString::fromStdString(caFile), QSsl::Pem);
    tls.setCaCertificates(authorities);
    request.setSslConfiguration(tls);
  }
  QNetworkReply* reply = mNetwork->manager.get(request);
  // Stops the transfer as soon as more than the limit has arrived, instead of downloading it all.
  connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
    if (received > kMaxNotificationSize) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    // An HTTP or network error ends here too, after the error handler: no update either way.
    if (reply->error() != QNetworkReply::NoError || !ReadNotification(*reply)) emit updateAvailable(false);
    reply->deleteLater();
  });
  connect(reply, &QNetworkReply::errorOccurred, this, [this, reply](QNetworkReply::NetworkError) {
    emit updateAvailable(false);
    reply->deleteLater();
  });
}

bool UpdateChecker::ParseBody(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (document.isNull() || !document.isObject()) return false;
  return ParseNotification(document.object());
}

bool UpdateChecker::ReadNotification(QIODevice& device) {
  // Reading one byte past the limit tells a body of exactly 65536 bytes, which is accepted, from
  // one of 65537 or more, which is dropped.
  const QByteArray body = device.read(kMaxNotificationSize + 1);
  qDebug() << "Update notification:" << body;
  return body.size() <= kMaxNotificationSize && ParseBody(body);
}

bool UpdateChecker::ParseNotification(const QJsonObject& notification) {
  const auto found = notification.find(QStringLiteral("desktopVersion"));
  if (found == notification.end() || !found->isObject()) return false;
  const QJsonObject desktop = found->toObject();
  mLatestVersion = desktop.value(QStringLiteral("versionNumber")).toString();
  mDownloadLink = desktop.value(QStringLiteral("linkWin")).toString();
  qDebug().noquote() << "Notification Data: " + mLatestVersion + " " + mDownloadLink;
  emit updateAvailable(IsNewerVersion(mLatestVersion));
  return true;
}

bool UpdateChecker::IsNewerVersion(const QString& version) {
  mCurrentVersion = QString::fromStdString(GetVersionString());
  return IsNewer(version, mCurrentVersion);
}

bool UpdateChecker::ParseVersion(const QString& text, int& major, int& minor, int& patch) {
  const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
  if (parts.size() < 3) return false;
  int* numbers[] = {&major, &minor, &patch};
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    *numbers[i] = parts[i].toInt(&ok, 10);
    if (!ok) return false;
  }
  return true;
}

bool UpdateChecker::IsNewer(const QString& latest, const QString& current) {
  int latestNumbers[3] = {};
  int currentNumbers[3] = {};
  if (!ParseVersion(latest, latestNumbers[0], latestNumbers[1], latestNumbers[2]) ||
      !ParseVersion(current, currentNumbers[0], currentNumbers[1], currentNumbers[2])) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (latestNumbers[i] != currentNumbers[i]) return latestNumbers[i] > currentNumbers[i];
  }
  return false;
}
