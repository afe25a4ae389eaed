// FileDownloader: fetches one server's fixture database over HTTPS into a local path. The body is
// written to a temporary file beside the destination as it arrives and renamed into place only
// when it is an SQLite database of the local schema version; anything else, and a body larger
// than the limit, leaves the destination as it was.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryFile>
#include <QTimer>
#include <chrono>
#include <memory>

namespace kel {

// The largest fixture database a download brings (2 GiB, far above any real library). A reply
// that announces more, or brings more, is refused and nothing is written.
inline constexpr qint64 kMaxLibraryDownloadBytes = 2ll * 1024 * 1024 * 1024;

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
  // The most bytes the download may bring (kMaxLibraryDownloadBytes unless set); set before
  // StartDownload.
  void SetMaxBytes(qint64 bytes) { mMaxBytes = bytes; }
  // The longest the download may go without a byte arriving, from its start on; then it ends with
  // that reason and nothing is written. Set before StartDownload; a new downloader starts with
  // DefaultSilenceBound().
  void SetSilenceBound(std::chrono::milliseconds bound) { mSilenceBound = bound; }
  // The bound new downloaders start with: kCloudRequestTimeout unless changed (tests and tools
  // that cannot wait that long).
  static std::chrono::milliseconds DefaultSilenceBound();
  static void SetDefaultSilenceBound(std::chrono::milliseconds bound);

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
  // Writes what has arrived to the temporary file; refuses the download when it grows beyond the
  // limit or cannot be written.
  void Receive(QNetworkReply* reply);
  // Ends the download with the reason: the reply is aborted and nothing is written.
  void Refuse(QNetworkReply* reply, const QString& reason);
  bool Store();

  QNetworkAccessManager mManager;
  QString mDestination;
  QString mError;
  std::unique_ptr<QTemporaryFile> mFile;  // the body so far; removed unless renamed into place
  qint64 mReceived = 0;
  qint64 mMaxBytes = kMaxLibraryDownloadBytes;
  bool mRefused = false;
  std::chrono::milliseconds mSilenceBound;
  // Ends the download once nothing has arrived for mSilenceBound.
  QTimer mSilence;
  QPointer<QNetworkReply> mReply;
};

}  // namespace kel
