// The cloud fixture servers of the deployment and what every request to them shares: the
// configuration's [cloud] section, the TLS settings (HTTPS through Qt Network with certificate
// checks on; the certificate authorities of [cloud] extra_ca_file are trusted besides the
// system's), the request URLs and forms, the bounds on a reply's silence and size, and the
// reading of the REST interface's JSON replies.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kel {

// The reply of a download request is missing or finished with a network error.
struct XCloudNetwork {};
// A protocol failure: "ERROR" in a reply, a reply that is not the JSON expected, a missing key,
// "success" false where it is required, and on the upload side a network error.
struct XCloudDB {};

// The [cloud] section of the deployment configuration.
struct CloudDeployment {
  static constexpr const char* kSection = "cloud";
  // A PEM file of certificate authorities trusted besides the system's, or empty.
  QString extraCaFile;
  // Write the body of every fixture add or update to "AddFixtureURL.txt" in the log folder.
  bool writeAddFixtureUrl = false;
  // The database user and password of the server with the index 0 to 2 ("db_user<i>",
  // "db_password<i>"); empty when not configured.
  std::pair<QString, QString> Credentials(int serverIndex) const;
  static CloudDeployment FromConfig();

  QString users[3];
  QString passwords[3];
};

// The TLS settings of every cloud request: peer verification on, the system's authorities plus
// the configured extra file's (a file that cannot be read is logged and adds nothing).
QSslConfiguration CloudSslConfiguration();
// A request for the URL with the TLS settings above and the form content type.
QNetworkRequest CloudRequest(const QUrl& url);
// The URL text without its user information, for logs.
std::string LoggableUrl(const QUrl& url);
// "a=b&c=d" with every name and value fully percent-encoded (a blank as %20, "+" as %2B).
using FormFields = std::vector<std::pair<QString, QString>>;
QByteArray EncodeForm(const FormFields& fields);
// The URL of the endpoint path under the base URL, with the fields as its query (EncodeForm).
QUrl EndpointUrl(const QUrl& base, const QString& path, const FormFields& query = {});
// A version mark ("VersionMod"): decimal digits only, at most 2^31 - 1 (the range of the marks the
// local database and the fixture class keep). Nothing for any other text, which is malformed and
// never clamped into range.
std::optional<std::int32_t> ParseVersionMark(const std::string& text);

// The longest a cloud request may go without a byte moving (sent or received) before it is given
// up as a network error: a path that went silent must not hold the synchronisation or an upload
// for ever, while a large answer over a slow link, which keeps moving, is never cut.
inline constexpr std::chrono::milliseconds kCloudRequestTimeout{30000};
// Starts the timer, a single-shot bound whose interval is set, and starts it again whenever a byte
// of the reply moves (sent or received): it then times out only once the transfer went silent.
void RestartOnEveryByte(QNetworkReply* reply, QTimer& timer);
// A duration for a message: in whole seconds where it is some, else in milliseconds.
std::string DurationText(std::chrono::milliseconds time);
// A size for a message: in whole GiB or MiB where it is one, else in bytes.
QString BytesText(qint64 bytes);

// The largest body a reply of the cloud REST interface may have (a fixture page is the largest
// kind). Measured on the real fixtures kept with the tests: a page of the 20 largest is 11.1 MB,
// and a page of 20 copies of the very largest (2.1 MB of definition) 46 MB. The bound is some 11
// times the first and near 3 times the second, while a server that never ends its answer cannot
// make the client hold more than this.
inline constexpr qint64 kCloudReplyBound = 128LL * 1024 * 1024;
// Gives the reply up once more than `bound` bytes of its body are announced or have arrived,
// checked while they arrive (nothing reads the body before the reply has finished, so what
// arrived is what is held): `report` gets the reason, then the reply is aborted and finishes as a
// network error.
void AbortPastBound(QNetworkReply* reply, qint64 bound,
                    const std::function<void(const std::string&)>& report);

// A line of the cloud client's trace group ("tw.fixlib.cloud"): progress at level 3; a failure
// line (level 1) switches the group on first.
void CloudLog(unsigned level, const std::string& text);
// The C library's atoi, without its undefined behaviour: leading blanks, a sign, the leading
// digits; 0 when there are none; values beyond 32 bits saturate.
std::int32_t AtoiText(const char* text);
std::int32_t AtoiText(const QString& text);
std::int32_t AtoiText(const std::string& text);
// The reply body as a JSON object; throws XCloudDB when it is none.
QJsonObject ParseObject(const QByteArray& body);
// The member of the reply; each throws XCloudDB when it is missing or of another type.
QString RequiredString(const QJsonObject& object, const char* key);
bool RequiredBool(const QJsonObject& object, const char* key);
// The array "data".
QJsonArray RequiredArray(const QJsonObject& object);

}  // namespace kel
