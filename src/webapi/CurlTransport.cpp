// The libcurl transport and the no-op transport.
#include "webapi/CurlTransport.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <type_traits>

#include "base/config/DeploymentConfig.h"
#include "webapi/AccountText.h"
#include "webapi/AddressPolicy.h"
#include "webapi/AppIdentity.h"
#include "webapi/UserAgent.h"

namespace velmora::pass_gate::internal {

namespace {

// This is the longest each curl_multi_wait blocks, so an idle transfer notices a cancel within
// about a second.
constexpr int kWaitMs = 1000;
constexpr const char* kPlainText = "text/plain";

// The pimpl stores its handles as void*; these helpers cast them back.
CURL* Easy(void* handle) { return static_cast<CURL*>(handle); }
CURLM* Multi(void* handle) { return static_cast<CURLM*>(handle); }

// libcurl's global set-up must not race with another thread's; do it once, before the first handle.
void EnsureCurlGlobalInit() {
  static std::once_flag once;
  // call_once runs the set-up exactly once, even when several requests are constructed at the same
  // time on different threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The value is read from the process configuration at each Setup; a missing key gives empty text,
// which leaves libcurl's CA defaults in place.
std::string ExtraCaFile() {
  return rw::DeploymentConfig::Instance()
      ->GetString(AccountDeployment::kSection, "extra_ca_file")
      .value_or(std::string());
}

// Status 0 with a plain-text message marks a result that is not an HTTP answer.
Response ConnectionError(std::string text) { return Response({}, std::move(text), kPlainText, 0, 0); }

std::mutex gLimitsMutex;
// These limits are shared by every request, and gLimitsMutex guards each read and write.
TransferLimits gLimits;

std::string Environment(const char* name) {
  // getenv gives null for an unset variable, which reads as empty text here.
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// libcurl's own CA bundle file or folder, as it was built (so fixed for the process: callers
// ask once).
std::string CurlDefault(CURLINFO what) {
  // This handle exists only to ask for the compiled-in default and is cleaned up at once. Callers
  // reach it from Setup, after the constructor's global set-up.
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return {};
  char* path = nullptr;
  std::string result;
  if (curl_easy_getinfo(easy, what, &path) == CURLE_OK && path != nullptr) result = path;
  curl_easy_cleanup(easy);
  return result;
}

// A whole file, or nothing when it cannot be read or is larger than any CA bundle should be.
std::optional<std::string> ReadPem(const std::string& path) {
  // 16 << 20 is 16,777,216 bytes.
  constexpr std::streamoff kMaxBundleBytes = 16 << 20;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure, which the size < 0 test refuses.
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxBundleBytes) return std::nullopt;
  in.seekg(0);
  std::string text(static_cast<std::size_t>(size), '\0');
  // The read fails, and nothing is returned, when fewer bytes can be read than tellg reported.
  if (!in.read(text.data(), size)) return std::nullopt;
  return text;
}

}  // namespace

TransferLimits CurrentTransferLimits() {
  std::lock_guard lock(gLimitsMutex);
  // The copy is returned, so a later SetTransferLimits does not change a transfer already set up.
  return gLimits;
}

void SetTransferLimits(const TransferLimits& limits) {
  std::lock_guard lock(gLimitsMutex);
  gLimits = limits;
}

std::string SystemCaFolder() {
  // The static holds libcurl's folder, queried once; SSL_CERT_DIR is read at each call and wins
  // when set.
  static const std::string curlFolder = CurlDefault(CURLINFO_CAPATH);
  const std::string folder = Environment("SSL_CERT_DIR");
  return folder.empty() ? curlFolder : folder;
}

std::string TrustedAuthoritiesPem(const std::string& extraCaFile) {
  static const std::string curlBundle = CurlDefault(CURLINFO_CAINFO);
  // SSL_CERT_FILE, when set, replaces libcurl's built-in bundle.
  std::string bundle = Environment("SSL_CERT_FILE");
  if (bundle.empty()) bundle = curlBundle;
  std::string pem;
  if (!bundle.empty()) {
    // The added "\n" keeps the system bundle's last END line and the extra file's first BEGIN line
    // on separate lines.
    if (const std::optional<std::string> system = ReadPem(bundle)) pem = *system + "\n";
  }
  if (const std::optional<std::string> extra = ReadPem(extraCaFile)) {
    pem += *extra;
  } else {
    // Without its file the extra authority is simply not trusted; the system's still are.
    spdlog::warn("The extra CA file of the account service cannot be read; it is not trusted.");
  }
  return pem;
}

bool ContentTypeFromHeaderLine(const std::string& line, std::string& contentType) {
  // Three spellings are matched anywhere in the line. For any other header line the function
  // returns false and leaves contentType unchanged.
  if (line.find("Content-Type:") == std::string::npos && line.find("content-type:") == std::string::npos &&
      line.find("Content-type:") == std::string::npos) {
    return false;
  }
  const std::vector<std::string> pieces = SplitString(line, ' ');
  // For example, "Content-Type: application/json\r\n" splits into "Content-Type:" and
  // "application/json\r\n", and the last piece with its CR LF removed gives "application/json".
  contentType = pieces.empty() ? std::string() : RemoveWhitespace(pieces.back());
  return true;
}

WebApiRequest::CurlPimpl::CurlPimpl(WebApiRequest& request) : mRequest(request) {
  EnsureCurlGlobalInit();
  // Either init may return null; Setup then refuses to run, so Perform does nothing.
  mEasy = curl_easy_init();
  mMulti = curl_multi_init();
}

WebApiRequest::CurlPimpl::~CurlPimpl() {
  // The header list is freed along with the handles; it was built by a Setup that Perform did not
  // clean up after.
  ReleaseHeaderList();
  if (mEasy != nullptr) curl_easy_cleanup(Easy(mEasy));
  if (mMulti != nullptr) curl_multi_cleanup(Multi(mMulti));
}

// Cancel is atomic, so it may be called from another thread while Perform runs; both Perform and
// OnProgress poll the flag.
void WebApiRequest::CurlPimpl::Cancel() { mCancel.exchange(true); }

void WebApiRequest::CurlPimpl::ReleaseHeaderList() {
  if (mHeaderList != nullptr) curl_slist_free_all(mHeaderList);
  // Setting the pointer to null lets a second release do nothing and lets the next append start a
  // new list.
  mHeaderList = nullptr;
}

bool WebApiRequest::CurlPimpl::Setup(const std::string& accessToken) {
  if (mEasy == nullptr || mMulti == nullptr) return false;
  CURL* easy = Easy(mEasy);
  mUrl = mRequest.Url();
  // The address policy is checked before any option is set, so a refused address never reaches
  // libcurl.
  if (!IsPermittedAddress(mUrl)) return false;
  mUserAgent = ProcessUserAgent();
  mCaFile = ExtraCaFile();
  const TransferLimits limits = CurrentTransferLimits();
  const bool download = mRequest.IsFileDownload();
  // The body limit depends on the request kind: downloads use maxDownloadBytes and answers use
  // maxAnswerBytes.
  mMaxBodyBytes = download ? limits.maxDownloadBytes : limits.maxAnswerBytes;
  // Both values are reset so that results from a previous Perform on this object do not carry
  // over.
  mTooLarge = false;
  mReceivedBody.clear();

  CURLcode result = CURLE_OK;
  // Once an option fails, later calls are skipped and result keeps the first failing code.
  const auto set = [&](CURLoption option, auto value) {
    if (result == CURLE_OK) result = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_URL, mUrl.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https,http");  // http only after the loopback check above
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_USERAGENT, mUserAgent.c_str());
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &CurlPimpl::OnProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  set(CURLOPT_HEADERFUNCTION, &CurlPimpl::OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
  set(CURLOPT_TIMEOUT_MS, download ? limits.downloadTimeoutMs : limits.answerTimeoutMs);
  // An announced length beyond the limit ends the transfer before its body; the write callback
  // ends one without a length (chunked, or a body that never ends).
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(mMaxBodyBytes));
  set(CURLOPT_FOLLOWLOCATION, mRequest.FollowRedirects() ? 1L : 0L);
  // Verification stays on (libcurl's default). An extra CA file adds to the system's authorities:
  // libcurl takes one bundle, so it gets the system's bundle and the extra file as one text, and
  // the system's CA folder as before.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Without an extra CA file, libcurl keeps its own CA settings.
  if (!mCaFile.empty()) {
    // mCaPem is a member because CURL_BLOB_NOCOPY makes libcurl read those bytes in place for the
    // whole transfer; only the local blob struct is copied.
    mCaPem = TrustedAuthoritiesPem(mCaFile);
    mCaFolder = SystemCaFolder();
    curl_blob blob{mCaPem.data(), mCaPem.size(), CURL_BLOB_NOCOPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
    if (!mCaFolder.empty()) set(CURLOPT_CAPATH, mCaFolder.c_str());
  }

  // The header lines are kept in a member, so the chunked line appended below is part of the same
  // list.
  mHeaderLines = mRequest.Headers(accessToken);
  const HttpMethod method = mRequest.Method();
  // A HEAD request has no body, so no write callback is installed.
  if (method == HttpMethod::Head) {
    set(CURLOPT_NOBODY, 1L);
  } else {
    set(CURLOPT_WRITEFUNCTION, &CurlPimpl::OnWrite);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  }
  if (method == HttpMethod::Delete || method == HttpMethod::Post || method == HttpMethod::PostChunked) {
    // mBody is a member because POSTFIELDS does not copy; libcurl reads from this buffer during
    // the transfer. Resetting mReadPosition restarts OnRead at byte 0.
    mBody = mRequest.EncodeBody();
    mReadPosition = 0;
    // With POSTFIELDS null, libcurl pulls the body through OnRead, and the Transfer-Encoding line
    // makes it send the body in chunks without a length.
    if (method == HttpMethod::PostChunked) {
      mHeaderLines.emplace_back("Transfer-Encoding: chunked");
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
      set(CURLOPT_READFUNCTION, &CurlPimpl::OnRead);
      set(CURLOPT_READDATA, static_cast<void*>(this));
    } else {
      set(CURLOPT_POSTFIELDSIZE, static_cast<long>(mBody.size()));
      set(CURLOPT_POSTFIELDS, mBody.c_str());
      // DELETE sends its body the same way as POST, with only the method name replaced.
      if (method == HttpMethod::Delete) set(CURLOPT_CUSTOMREQUEST, "DELETE");
    }
  }
  // The list from a previous Setup is freed before the new one is built.
  ReleaseHeaderList();
  for (const std::string& line : mHeaderLines) {
    curl_slist* extended = curl_slist_append(mHeaderList, line.c_str());
    // On failure, curl_slist_append returns null and leaves the old list intact, so mHeaderList
    // still points at it and is freed later.
    if (extended == nullptr) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    mHeaderList = extended;
  }
  // When there are no header lines, no HTTPHEADER option is set.
  if (mHeaderList != nullptr) set(CURLOPT_HTTPHEADER, mHeaderList);
  mSetupResult = result;
  return result == CURLE_OK;
}

void WebApiRequest::CurlPimpl::Perform(const std::string& accessToken) {
  // If the request was cancelled before it starts, nothing is sent.
  if (mCancel.load()) return;
  if (!Setup(accessToken)) {
    ReleaseHeaderList();
    return;
  }
  CURLM* multi = Multi(mMulti);
  CURL* easy = Easy(mEasy);
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    ReleaseHeaderList();
    return;
  }
  bool loopFailed = false;
  int running = 0;
  // The do-while runs its body at least once, although running starts at 0, and it repeats while
  // curl_multi_perform reports the transfer still running.
  do {
    if (mCancel.load()) {
      mCancelled = true;
      break;
    }
    // The wait lasts at most kWaitMs for socket activity and then advances the transfer.
    CURLMcode code = curl_multi_wait(multi, nullptr, 0, kWaitMs, nullptr);
    if (code == CURLM_OK) code = curl_multi_perform(multi, &running);
    mMultiResult = code;
    if (code != CURLM_OK) {
      loopFailed = true;
      break;
    }
  } while (running > 0);

  // The transfer's own result: a transfer that ended with an error is never a success.
  bool transferDone = false;
  CURLcode transferResult = CURLE_OK;
  int queued = 0;
  // All queued messages are drained, and only a DONE message for this handle counts. When the loop
  // broke early, transferDone stays false.
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
      transferDone = true;
      transferResult = message->data.result;
    }
  }
  // The handle is removed before its information is read, which also leaves it free for a later
  // Perform.
  if (curl_multi_remove_handle(multi, easy) != CURLM_OK) {
    ReleaseHeaderList();
    return;
  }
  long responseCode = 0;
  // The response code stays 0 when no HTTP status line arrived.
  const bool haveResponseCode = curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &responseCode) == CURLE_OK;
  MapResult(responseCode, haveResponseCode, loopFailed, transferDone, transferResult);
  ReleaseHeaderList();
}

void WebApiRequest::CurlPimpl::MapResult(long responseCode, bool haveResponseCode, bool loopFailed,
                                         bool transferDone, int transferResult) {
  Response& response = mRequest.mResponse;
  // The checks run in a fixed order, and the first match decides. An abort by callback counts as a
  // cancel only when the flag is set.
  if (mCancelled || (transferResult == CURLE_ABORTED_BY_CALLBACK && mCancel.load())) {
    response = Response({}, "Cancelled", kPlainText, 0, 0);
    return;
  }
  if (loopFailed) {
    response = ConnectionError("Connection error: 03b641afcbd2");
    return;
  }
  if (!haveResponseCode) {
    response = ConnectionError("Connection error: f5a0678e0551");
    return;
  }
  // A transfer its limits ended is no answer, whatever had arrived by then.
  if (mTooLarge || (transferDone && transferResult == CURLE_FILESIZE_EXCEEDED)) {
    response = ConnectionError(kTooLargeError);
    return;
  }
  // CURLE_OPERATION_TIMEDOUT covers the connect timeout, the total timeout and the low-speed
  // stall.
  if (transferDone && transferResult == CURLE_OPERATION_TIMEDOUT) {
    response = ConnectionError(kTimedOutError);
    return;
  }
  // This case covers a status line that arrived before the transfer failed, for example a body cut
  // off part way.
  if (responseCode >= 1 && transferDone && transferResult != CURLE_OK) {
    response = ConnectionError(std::string("Connection error: ") +
                               curl_easy_strerror(static_cast<CURLcode>(transferResult)));
    return;
  }
  // Error statuses go through the three-argument Response form, with the body and content type.
  if (responseCode >= 400) {
    response = Response(mReceivedBody, mReceivedContentType, static_cast<std::int32_t>(responseCode));
    return;
  }
  // Statuses from 1 to 399 go through the success form.
  if (responseCode >= 1) {
    response = Response(mReceivedBody, {}, mReceivedContentType, static_cast<std::int32_t>(responseCode), 0);
    return;
  }
  // With no status at all, the OS error of the failed connection is used when there is one.
  long osError = 0;
  if (curl_easy_getinfo(Easy(mEasy), CURLINFO_OS_ERRNO, &osError) != CURLE_OK) {
    response = ConnectionError("Connection error: 796a9352dc5f");
    return;
  }
  if (osError != 0) {
    char buffer[256] = {};
    // The GNU strerror_r used here returns a pointer to the text, which may be a static string
    // rather than buffer; it is copied at once.
    const std::string text = strerror_r(static_cast<int>(osError), buffer, sizeof buffer);
    response = ConnectionError(text.empty() ? "Connection error: 2072155df05c" : text);
    return;
  }
  response = ConnectionError("Connection error: 1b23ab2e0eea");
}

std::size_t WebApiRequest::CurlPimpl::OnWrite(char* data, std::size_t size, std::size_t count, void* self) {
  auto* pimpl = static_cast<CurlPimpl*>(self);
  const std::size_t bytes = size * count;
  // min keeps the subtraction from going below zero. For example, with a limit of 1000 and 900
  // bytes already received, a 200-byte block exceeds the room of 100.
  if (bytes > pimpl->mMaxBodyBytes - std::min(pimpl->mMaxBodyBytes, pimpl->mReceivedBody.size())) {
    // Beyond the limit: nothing more is kept and the transfer ends (a short count stops it).
    pimpl->mTooLarge = true;
    pimpl->mReceivedBody.clear();
    pimpl->mReceivedBody.shrink_to_fit();
    // Returning fewer bytes than offered makes libcurl end the transfer with a write error;
    // MapResult sees mTooLarge before that error.
    return 0;
  }
  pimpl->mReceivedBody.append(data, bytes);
  return bytes;
}

std::size_t WebApiRequest::CurlPimpl::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* pimpl = static_cast<CurlPimpl*>(self);
  // Each header line arrives on its own, so a later Content-Type line, such as one after a
  // redirect, overwrites an earlier one.
  ContentTypeFromHeaderLine(std::string(data, size * count), pimpl->mReceivedContentType);
  // The full count is returned; any other value would make libcurl abort the transfer.
  return size * count;
}

std::size_t WebApiRequest::CurlPimpl::OnRead(char* buffer, std::size_t size, std::size_t count, void* self) {
  auto* pimpl = static_cast<CurlPimpl*>(self);
  const std::size_t room = size * count;
  // min makes left 0 when the read position is already at or past the end of the body.
  const std::size_t left = pimpl->mBody.size() - std::min(pimpl->mReadPosition, pimpl->mBody.size());
  const std::size_t copied = std::min(room, left);
  std::memcpy(buffer, pimpl->mBody.data() + pimpl->mReadPosition, copied);
  pimpl->mReadPosition += copied;
  // A return of 0 tells libcurl the upload is finished, and it then sends the final empty chunk.
  return copied;
}

// OnProgress is declared with std::int64_t; the assert keeps its pointer type identical to the
// curl_off_t callback that libcurl calls.
static_assert(std::is_same_v<curl_off_t, std::int64_t>, "the progress callback's parameters are curl_off_t");

int WebApiRequest::CurlPimpl::OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  // A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which MapResult reads as
  // a cancel.
  return static_cast<CurlPimpl*>(self)->mCancel.load() ? 1 : 0;
}

void WebApiRequest::NoOpPimpl::Perform(const std::string&) {
  // The no-op transport answers every request with status 200 and an empty body, without the
  // network and ignoring the token.
  mRequest.mResponse = Response({}, {}, kPlainText, 200, 0);
}

}  // namespace velmora::pass_gate::internal
