#include "src/http_fetch.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "include/cef_parser.h"
#include "src/curl_sockets.h"
#include "src/url.h"

namespace cef_internal {
namespace {

using Clock = std::chrono::steady_clock;

FetchResult Failure(cef_errorcode_t error) {
  FetchResult r;
  r.error = error;
  return r;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// How often a transfer looks at its cancel flag and its idle deadline.
constexpr int kPollSliceMs = 50;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer's state, filled by libcurl's callbacks on the fetching thread.
struct Transfer {
  const FetchLimits* limits = nullptr;
  FetchResult result;
  std::size_t header_bytes = 0;
  bool headers_too_big = false;
  bool body_too_big = false;
  bool head_complete = false;
  bool conflicting_lengths = false;
  std::optional<std::string> content_length;
  Clock::time_point last_bytes = Clock::now();

  // Every response's head starts again with its status line (a 100 Continue comes first), and
  // only its empty line ends it: a connection closed inside the head is no page.
  void onHeaderLine(std::string_view line) {
    line = Trim(line);
    if (line.empty()) {
      head_complete = true;
      return;
    }
    if (line.rfind("HTTP/", 0) == 0) {
      head_complete = false;
      content_length.reset();
      result.headers.clear();
      const auto space = line.find(' ');
      const auto reason = space == std::string_view::npos ? std::string_view::npos : line.find(' ', space + 1);
      result.status_text = reason == std::string_view::npos ? std::string() : std::string(line.substr(reason + 1));
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    const std::string name(line.substr(0, colon));
    std::string value(Trim(line.substr(colon + 1)));
    // Two lengths that differ leave where the body ends to guesswork: the answer is refused.
    if (Lower(name) == "content-length") {
      if (content_length && *content_length != value) conflicting_lengths = true;
      content_length = value;
    }
    result.headers.emplace(name, std::move(value));
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    self->last_bytes = Clock::now();
    self->header_bytes += bytes;
    if (self->header_bytes > self->limits->max_header_bytes) {
      self->headers_too_big = true;
      return 0;
    }
    self->onHeaderLine(std::string_view(data, bytes));
    return self->conflicting_lengths ? 0 : bytes;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    self->last_bytes = Clock::now();
    if (self->result.body.size() + bytes > self->limits->max_body_bytes) {
      self->body_too_big = true;
      return 0;
    }
    self->result.body.append(data, bytes);
    return bytes;
  }
};

cef_errorcode_t ErrorFromCurl(CURLcode code, long os_errno) {
  switch (code) {
    case CURLE_OK: return ERR_NONE;
    case CURLE_OPERATION_TIMEDOUT: return ERR_TIMED_OUT;
    case CURLE_COULDNT_RESOLVE_HOST: return ERR_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return os_errno == ECONNREFUSED ? ERR_CONNECTION_REFUSED : ERR_CONNECTION_FAILED;
    case CURLE_GOT_NOTHING: return ERR_EMPTY_RESPONSE;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return ERR_CONNECTION_RESET;
    // Only http: URLs get here, so this is an answer that is not HTTP (curl's "HTTP/0.9").
    case CURLE_UNSUPPORTED_PROTOCOL: return ERR_INVALID_RESPONSE;
    case CURLE_URL_MALFORMAT: return ERR_INVALID_URL;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_WRITE_ERROR: return ERR_INVALID_RESPONSE;
    default: return ERR_FAILED;
  }
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// A plain-HTTP GET through libcurl's multi interface, so that the cancel flag and the idle
// deadline are looked at every few milliseconds rather than once a second.
FetchResult FetchHttp(const std::string& url, const FetchLimits& limits, const std::atomic<bool>* cancel) {
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return Failure(ERR_FAILED);
  Transfer transfer;
  transfer.limits = &limits;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  OpenSocketsCloseOnExec(e);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Pages come straight from their server, as they always have: no proxy from the environment.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout_ms));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout_ms));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return Failure(ERR_FAILED);

  CURLcode done = CURLE_OK;
  bool finished = false;
  while (!finished) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      curl_multi_remove_handle(multi.get(), e);
      return Failure(ERR_FAILED);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        done = message->data.result;
        finished = true;
      }
    }
    if (finished) break;
    if (cancel && *cancel) {
      curl_multi_remove_handle(multi.get(), e);
      return Failure(ERR_ABORTED);
    }
    if (Clock::now() - transfer.last_bytes > std::chrono::milliseconds(limits.idle_timeout_ms)) {
      curl_multi_remove_handle(multi.get(), e);
      return Failure(ERR_TIMED_OUT);
    }
    curl_multi_poll(multi.get(), nullptr, 0, kPollSliceMs, nullptr);
  }
  long os_errno = 0;
  curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &os_errno);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  char* content_type = nullptr;
  curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &content_type);
  curl_multi_remove_handle(multi.get(), e);

  if (transfer.headers_too_big) return Failure(ERR_RESPONSE_HEADERS_TOO_BIG);
  if (transfer.body_too_big || transfer.conflicting_lengths) return Failure(ERR_INVALID_RESPONSE);
  if (done != CURLE_OK) return Failure(ErrorFromCurl(done, os_errno));
  if (!transfer.head_complete) return Failure(ERR_INVALID_RESPONSE);
  FetchResult result = std::move(transfer.result);
  result.status = static_cast<int>(status);
  if (content_type != nullptr) {
    std::string_view mime = content_type;
    if (const auto semi = mime.find(';'); semi != std::string_view::npos) mime = mime.substr(0, semi);
    result.mime_type = Lower(Trim(mime));
  }
  return result;
}

FetchResult FetchFile(const ParsedUrl& url, const FetchLimits& limits) {
  const std::string path = CefURIDecode(url.path, true, static_cast<cef_uri_unescape_rule_t>(
                                                            UU_SPACES | UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS))
                               .ToString();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Failure(ERR_FILE_NOT_FOUND);
  if (static_cast<uint64_t>(st.st_size) > limits.max_body_bytes) return Failure(ERR_FAILED);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure(ERR_ACCESS_DENIED);
  FetchResult r;
  r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  r.status = 200;
  r.status_text = "OK";
  r.mime_type = "text/html";
  return r;
}

}  // namespace

FetchResult FetchUrl(const std::string& url, const FetchLimits& limits, const std::atomic<bool>* cancel) {
  const auto parsed = ParseUrl(url);
  if (!parsed) return Failure(ERR_INVALID_URL);
  if (parsed->scheme == "about") {
    FetchResult r;
    r.status = 200;
    r.mime_type = "text/html";
    return r;
  }
  if (parsed->scheme == "file") return FetchFile(*parsed, limits);
  if (parsed->scheme == "http") return FetchHttp(url, limits, cancel);
  return Failure(ERR_UNKNOWN_URL_SCHEME);
}

std::string ErrorText(cef_errorcode_t error) {
  switch (error) {
    case ERR_NONE: return "";
    case ERR_FAILED: return "net::ERR_FAILED";
    case ERR_ABORTED: return "net::ERR_ABORTED";
    case ERR_INVALID_ARGUMENT: return "net::ERR_INVALID_ARGUMENT";
    case ERR_FILE_NOT_FOUND: return "net::ERR_FILE_NOT_FOUND";
    case ERR_TIMED_OUT: return "net::ERR_TIMED_OUT";
    case ERR_ACCESS_DENIED: return "net::ERR_ACCESS_DENIED";
    case ERR_CONNECTION_CLOSED: return "net::ERR_CONNECTION_CLOSED";
    case ERR_CONNECTION_RESET: return "net::ERR_CONNECTION_RESET";
    case ERR_CONNECTION_REFUSED: return "net::ERR_CONNECTION_REFUSED";
    case ERR_CONNECTION_FAILED: return "net::ERR_CONNECTION_FAILED";
    case ERR_NAME_NOT_RESOLVED: return "net::ERR_NAME_NOT_RESOLVED";
    case ERR_CERT_AUTHORITY_INVALID: return "net::ERR_CERT_AUTHORITY_INVALID";
    case ERR_INVALID_URL: return "net::ERR_INVALID_URL";
    case ERR_DISALLOWED_URL_SCHEME: return "net::ERR_DISALLOWED_URL_SCHEME";
    case ERR_UNKNOWN_URL_SCHEME: return "net::ERR_UNKNOWN_URL_SCHEME";
    case ERR_TOO_MANY_REDIRECTS: return "net::ERR_TOO_MANY_REDIRECTS";
    case ERR_UNSAFE_PORT: return "net::ERR_UNSAFE_PORT";
    case ERR_RESPONSE_HEADERS_TOO_BIG: return "net::ERR_RESPONSE_HEADERS_TOO_BIG";
    case ERR_INVALID_RESPONSE: return "net::ERR_INVALID_RESPONSE";
    case ERR_EMPTY_RESPONSE: return "net::ERR_EMPTY_RESPONSE";
  }
  return "net::ERR_FAILED";
}

}  // namespace cef_internal
