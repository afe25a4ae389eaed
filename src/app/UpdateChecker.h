// UpdateChecker: fetches the update notification of the content-delivery host once and reports
// whether it announces a desktop version newer than the running one. Runs on the GUI thread through
// Qt's asynchronous network access; nothing is downloaded beyond the notification.
//
// The host comes from the deployment configuration:
//   [update]
//   notification_host = cdn.example.com        (host, optionally ":port"; nothing else)
//   extra_ca_file = /path/ca.pem               (optional: certificates trusted in addition)
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QIODevice;

class UpdateChecker : public QObject {
  Q_OBJECT

 public:
  // The notification's path on the host; the scheme is always https.
  static constexpr const char* kNotificationPath = "/lumatide/Rigwright/files/notifications.json";
  // Longest notification read, in bytes; a longer answer is dropped and reads as no update.
  static constexpr qint64 kMaxNotificationSize = 64 * 1024;

  UpdateChecker();
  ~UpdateChecker() override;

  // The notification's address for the configured host; empty when no usable host is configured.
  static QUrl NotificationUrl();

  // Starts one request and returns at once; its end emits updateAvailable. Without a configured
  // host nothing is requested and updateAvailable(false) is emitted.
  void CheckForUpdate();

  // Stores the running version and returns whether `version` is newer than it.
  bool IsNewerVersion(const QString& version);
  // Reads a whole notification from the device and parses it; false for anything not understood.
  bool ReadNotification(QIODevice& device);
  // Takes the latest version and the download link from "desktopVersion", compares and reports.
  // False, reporting nothing, when "desktopVersion" is missing or not an object.
  bool ParseNotification(const QJsonObject& notification);
  // Splits at "." (keeping empty parts) and converts the first three parts in base 10; the build
  // number after them is ignored. False for fewer than three parts or a part that is not a number.
  static bool ParseVersion(const QString& text, int& major, int& minor, int& patch);
  // Whether `latest` is newer than `current` by major, minor and patch; false when either does
  // not parse.
  static bool IsNewer(const QString& latest, const QString& current);

  const QString& CurrentVersion() const { return mCurrentVersion; }
  const QString& LatestVersion() const { return mLatestVersion; }
  const QString& DownloadLink() const { return mDownloadLink; }

 signals:
  void updateAvailable(bool available);

 private:
  bool ParseBody(const QByteArray& body);

  struct Network;
  std::unique_ptr<Network> mNetwork;
  QString mCurrentVersion;
  QString mLatestVersion;
  QString mDownloadLink;
};
