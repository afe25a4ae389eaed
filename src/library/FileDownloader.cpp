// The fixture database downloader.
#include "library/FileDownloader.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <atomic>
#include <cstdio>

#include "library/CloudDB.h"
#include "library/LocalFixtureDBImpl.h"

namespace kel {

namespace {

std::atomic<std::int64_t> gDefaultSilenceMs{kCloudRequestTimeout.count()};

// How much of the reply Qt holds before it waits for us to write it out.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

}  // namespace

FileDownloader::FileDownloader(QObject* parent)
    : QObject(parent), mSilenceBound(DefaultSilenceBound()) {
  mSilence.setSingleShot(true);
  connect(&mSilence, &QTimer::timeout, this, [this] {
    if (mReply && !mRefused && mReply->isRunning())
      Refuse(mReply, QStringLiteral("the server sent nothing for %1").arg(QString::fromStdString(DurationText(mSilenceBound))));
  });
}

FileDownloader::~FileDownloader() = default;

std::chrono::milliseconds FileDownloader::DefaultSilenceBound() {
  return std::chrono::milliseconds(gDefaultSilenceMs.load());
}

void FileDownloader::SetDefaultSilenceBound(std::chrono::milliseconds bound) { gDefaultSilenceMs = bound.count(); }

void FileDownloader::StartDownload(const QString& address, const QString& destination) {
  mDestination = destination;
  mError = QStringLiteral("the download has not ended");
  mReceived = 0;
  mRefused = false;
  // The body goes to a temporary file beside the destination as it arrives, never into memory
  // whole; the checked file is renamed into place, so a broken download never replaces a good
  // file and a reader never sees half a file.
  mFile = std::make_unique<QTemporaryFile>(mDestination + QStringLiteral(".XXXXXX"));
  connect(&mManager, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
  QNetworkRequest request{QUrl(address)};
  request.setSslConfiguration(CloudSslConfiguration());
  QNetworkReply* reply = mManager.get(request);
  connect(reply, &QNetworkReply::downloadProgress, this, &FileDownloader::progress);
  reply->setReadBufferSize(kReadBufferBytes);
  if (!mFile->open()) {
    Refuse(reply, QStringLiteral("the file could not be written: ") + mFile->errorString());
    return;
  }
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!mRefused && announced.isValid() && announced.toLongLong() > mMaxBytes) {
      Refuse(reply, QStringLiteral("the fixture library of %1 is larger than %2, the most that is downloaded")
                        .arg(BytesText(announced.toLongLong()), BytesText(mMaxBytes)));
    }
  });
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] { Receive(reply); });
  // The bound is on silence, not on the whole download: every byte that arrives starts it again,
  // so a large library over a slow link completes while a server that stopped sending ends it.
  mReply = reply;
  connect(reply, &QNetworkReply::metaDataChanged, this, [this] { mSilence.start(); });
  mSilence.setInterval(static_cast<int>(mSilenceBound.count()));
  RestartOnEveryByte(reply, mSilence);
}

void FileDownloader::Receive(QNetworkReply* reply) {
  if (mRefused) return;
  // A reply with no length, or a wrong one, is held to the limit by what it brings.
  const qint64 available = reply->bytesAvailable();
  if (available > mMaxBytes - mReceived) {
    Refuse(reply, QStringLiteral("the fixture library is larger than %1, the most that is downloaded")
                      .arg(BytesText(mMaxBytes)));
    return;
  }
  const QByteArray chunk = reply->read(available);
  // Flushed at once: the body is on disk, not in the file's buffer, as it arrives.
  if (mFile->write(chunk) != chunk.size() || !mFile->flush()) {
    Refuse(reply, QStringLiteral("the file could not be written: ") + mFile->errorString());
    return;
  }
  mReceived += chunk.size();
}

void FileDownloader::Refuse(QNetworkReply* reply, const QString& reason) {
  mRefused = true;
  mError = reason;
  mFile.reset();  // removes what was written
  // Aborting finishes the reply, which ends the download (fileDownloaded keeps this reason).
  if (reply->isRunning()) reply->abort();
}

void FileDownloader::fileDownloaded(QNetworkReply* reply) {
  try {
    // A refused download keeps its reason.
    if (!mRefused && reply->error() != QNetworkReply::NoError) {
      mError = QStringLiteral("the download failed: ") + reply->errorString();
    } else if (!mRefused) {
      Receive(reply);  // what arrived after the last readyRead
      if (!mRefused && mReceived == 0) mError = QStringLiteral("the server sent an empty file");
      if (!mRefused && mReceived > 0 && Store()) mError.clear();
    }
  } catch (...) {
    mError = QStringLiteral("the downloaded file could not be stored");
  }
  mSilence.stop();
  mFile.reset();
  reply->deleteLater();
  emit downloaded();
}

bool FileDownloader::Store() {
  if (!mFile->flush()) {
    mError = QStringLiteral("the file could not be written: ") + mFile->errorString();
    return false;
  }
  QTemporaryFile& file = *mFile;
  file.close();
  QString reason;
  if (!IsFixtureDatabase(file.fileName(), reason)) {
    mError = QStringLiteral("the downloaded file is not a fixture database: ") + reason;
    return false;
  }
  // A write-ahead log, its index or a rollback journal left beside the destination belongs to an
  // earlier file of that name (a crash, then the file removed): SQLite would replay it into the
  // new database when it opens, so it goes before the new file takes the name.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const QString stale = mDestination + QLatin1String(suffix);
    if (QFileInfo::exists(stale) && !QFile::remove(stale)) {
      mError = QStringLiteral("an old database log beside the file could not be removed: ") + stale;
      return false;
    }
  }
  if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(mDestination).constData()) != 0) {
    mError = QStringLiteral("the file could not be put in place");
    return false;
  }
  file.setAutoRemove(false);  // renamed: nothing left to remove
  return true;
}

bool FileDownloader::IsFixtureDatabase(const QString& path, QString& reason) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.read(16) != QByteArray("SQLite format 3\0", 16)) {
    reason = QStringLiteral("no SQLite header");
    return false;
  }
  file.close();
  // A database in write-ahead-log mode gets a log and its index beside it even when it is only
  // read; those the check makes are removed with the connection.
  QStringList madeBeside;
  for (const char* suffix : {"-wal", "-shm"}) {
    if (!QFileInfo::exists(path + QLatin1String(suffix))) madeBeside << path + QLatin1String(suffix);
  }
  static std::atomic<int> counter{0};
  const QString connection = QStringLiteral("download_check_%1").arg(++counter);
  bool good = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
      reason = QStringLiteral("it cannot be opened");
    } else {
      QSqlQuery query(db);
      if (!query.exec(QStringLiteral("select schema_version from globals")) || !query.next()) {
        reason = QStringLiteral("it has no schema version (truncated or not a fixture database)");
      } else if (query.value(0).toLongLong() != kLocalDbSchemaVersion) {
        reason = QStringLiteral("schema version %1, expected %2").arg(query.value(0).toLongLong()).arg(kLocalDbSchemaVersion);
      } else {
        QSqlQuery check(db);
        good = check.exec(QStringLiteral("pragma quick_check")) && check.next() && check.value(0).toString() == "ok";
        if (!good) reason = QStringLiteral("the database is damaged");
      }
      query.finish();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(connection);
  for (const QString& made : madeBeside) QFile::remove(made);
  return good;
}

}  // namespace kel
