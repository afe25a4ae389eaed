// FileDownloader: fetches one server's fixture database over HTTPS into a local path. The body is
// written to a temporary file beside the destination and renamed into place only when it is an
// SQLite database of the local schema version; anything else leaves the destination as it was.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

namespace kel {

class FileDownloader : public QObject {
  Q_OBJECT

 public:
  explicit FileDownloader(QObject* parent = nullptr);
  ~FileDownloader() override;

  // Sends a GET for the address (TLS as every cloud request: certificate checks on, the
  // configured extra authorities trusted). One downloader serves one download.
  void StartDownload(const QString& address, const QString& destination);
  // Empty after a download that replaced the destination; otherwise why nothing was written.
  const QString& Error() const { return mError; }

  // Checks that the file is an SQLite database holding the local schema version; false with the
  // reason otherwise.
  static bool IsFixtureDatabase(const QString& path, QString& reason);

 signals:
  // The download has ended, whether or not a file was written.
  void downloaded();
  // Bytes received so far and the size of the file; total is -1 while the server has not said.
  void progress(qint64 received, qint64 total);

 public slots:
  void fileDownloaded(QNetworkReply* reply);

 private:
  bool Store(const QByteArray& body);

  QNetworkAccessManager mManager;
  QString mDestination;
  QString mError;
};

}  // namespace kel
