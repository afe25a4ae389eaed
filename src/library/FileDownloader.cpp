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

FileDownloader::FileDownloader(QObject* parent) : QObject(parent) {}

FileDownloader::~FileDownloader() = default;

void FileDownloader::StartDownload(const QString& address, const QString& destination) {
  mDestination = destination;
  mError = QStringLiteral("the download has not ended");
  connect(&mManager, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
  QNetworkRequest request{QUrl(address)};
  request.setSslConfiguration(CloudSslConfiguration());
  QNetworkReply* reply = mManager.get(request);
  connect(reply, &QNetworkReply::downloadProgress, this, &FileDownloader::progress);
}

void FileDownloader::fileDownloaded(QNetworkReply* reply) {
  try {
    if (reply->error() != QNetworkReply::NoError) {
      mError = QStringLiteral("the download failed: ") + reply->errorString();
    } else {
      const QByteArray body = reply->readAll();
      if (body.isEmpty()) {
        mError = QStringLiteral("the server sent an empty file");
      } else if (Store(body)) {
        mError.clear();
      }
    }
  } catch (...) {
    mError = QStringLiteral("the downloaded file could not be stored");
  }
  reply->deleteLater();
  emit downloaded();
}

bool FileDownloader::Store(const QByteArray& body) {
  // The checked copy is renamed into place: a broken download never replaces a good file, and a
  // reader never sees half a file.
  QTemporaryFile file(mDestination + QStringLiteral(".XXXXXX"));
  if (!file.open() || file.write(body) != body.size() || !file.flush()) {
    mError = QStringLiteral("the file could not be written: ") + file.errorString();
    return false;
  }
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
  return good;
}

}  // namespace kel
