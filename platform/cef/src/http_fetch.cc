#include "src/http_fetch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "include/cef_parser.h"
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
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<uint64_t> ParseDecimal(std::string_view s) {
  if (s.empty() || s.size() > 15) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

std::optional<uint64_t> ParseHex(std::string_view s) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * 16 + static_cast<uint64_t>(d);
  }
  return v;
}

// Decodes a chunked body starting at `body`. nullopt: more bytes needed; an error result on bad
// framing.
std::optional<FetchResult> DecodeChunked(std::string_view body, bool complete, const FetchLimits& limits,
                                         FetchResult& head) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const auto eol = body.find("\r\n", pos);
    if (eol == std::string_view::npos) {
      if (body.size() - pos > 64) return Failure(ERR_INVALID_RESPONSE);
      return complete ? std::optional(Failure(ERR_INVALID_RESPONSE)) : std::nullopt;
    }
    std::string_view size_line = body.substr(pos, eol - pos);
    if (const auto semi = size_line.find(';'); semi != std::string_view::npos) size_line = size_line.substr(0, semi);
    const auto size = ParseHex(Trim(size_line));
    if (!size) return Failure(ERR_INVALID_RESPONSE);
    pos = eol + 2;
    if (*size == 0) {
      // Trailers end with an empty line.
      const auto end = body.find("\r\n", pos);
      if (end == std::string_view::npos) return complete ? std::optional(Failure(ERR_INVALID_RESPONSE)) : std::nullopt;
      head.body = std::move(out);
      return head;
    }
    if (*size > limits.max_body_bytes || out.size() + *size > limits.max_body_bytes) {
      return Failure(ERR_INVALID_RESPONSE);
    }
    if (body.size() - pos < *size + 2) {
      // What is there after the chunk must be the start of its line end.
      if (body.size() - pos > *size && body[pos + *size] != '\r') return Failure(ERR_INVALID_RESPONSE);
      return complete ? std::optional(Failure(ERR_INVALID_RESPONSE)) : std::nullopt;
    }
    out.append(body.substr(pos, *size));
    pos += *size;
    if (body.substr(pos, 2) != "\r\n") return Failure(ERR_INVALID_RESPONSE);
    pos += 2;
  }
}

constexpr int kCancelCheckMs = 100;

// Waits for the descriptor; false on time-out, error or cancellation (looked at every 100 ms).
bool WaitFor(int fd, short events, int timeout_ms, const std::atomic<bool>* cancel) {
  pollfd p{fd, events, 0};
  while (timeout_ms > 0) {
    if (cancel && *cancel) return false;
    const int slice = std::min(timeout_ms, kCancelCheckMs);
    const int rc = ::poll(&p, 1, slice);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
    if (rc == 0) timeout_ms -= slice;
  }
  return false;
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && *cancel; }

int Remaining(Clock::time_point deadline, int cap_ms) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left, cap_ms));
}

class Socket {
 public:
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd_ = -1;
};

// How many received bytes make another parse worth it: past the headers, the end of a body of
// known length; else twice as many bytes (chunked, or up to the close), so that a large body is
// not parsed again for every read.
std::size_t NextParsePoint(const std::string& received) {
  const auto head_end = received.find("\r\n\r\n");
  if (head_end == std::string::npos) return received.size() + 1;
  std::string lower = received.substr(0, head_end);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto cl = lower.find("\r\ncontent-length:");
  if (cl != std::string::npos && lower.find("\r\ntransfer-encoding:") == std::string::npos) {
    std::size_t pos = cl + 17;
    while (pos < lower.size() && (lower[pos] == ' ' || lower[pos] == '\t')) ++pos;
    uint64_t length = 0;
    std::size_t digits = 0;
    while (pos < lower.size() && std::isdigit(static_cast<unsigned char>(lower[pos])) && digits < 15) {
      length = length * 10 + static_cast<uint64_t>(lower[pos++] - '0');
      ++digits;
    }
    if (digits > 0) return head_end + 4 + static_cast<std::size_t>(length);
  }
  return std::max(received.size() * 2, head_end + 4 + 1);
}

FetchResult FetchHttp(const ParsedUrl& url, const FetchLimits& limits, const std::atomic<bool>* cancel) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limits.total_timeout_ms);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(url.port);
  if (::getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    return Failure(ERR_NAME_NOT_RESOLVED);
  }
  Socket sock;
  cef_errorcode_t connect_error = ERR_CONNECTION_FAILED;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ||
        (errno == EINPROGRESS && WaitFor(fd, POLLOUT, Remaining(deadline, limits.connect_timeout_ms), cancel))) {
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) {
        sock.fd_ = fd;
        break;
      }
      connect_error = err == ECONNREFUSED ? ERR_CONNECTION_REFUSED : ERR_CONNECTION_FAILED;
    } else {
      connect_error = errno == ECONNREFUSED ? ERR_CONNECTION_REFUSED : ERR_TIMED_OUT;
      if (errno == EINPROGRESS) connect_error = ERR_TIMED_OUT;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (Cancelled(cancel)) return Failure(ERR_ABORTED);
  if (sock.fd_ < 0) return Failure(connect_error);

  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  const std::string target = url.path + (url.query.empty() ? "" : "?" + url.query);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + ":" + port +
                              "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(sock.fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        WaitFor(sock.fd_, POLLOUT, Remaining(deadline, limits.idle_timeout_ms), cancel)) {
      continue;
    }
    return Failure(ERR_CONNECTION_RESET);
  }

  std::string received;
  char buf[16384];
  std::size_t parse_at = 0;  // the size at which parsing again can tell something new
  for (;;) {
    const bool last_chunk_seen = received.size() >= 5 && received.compare(received.size() - 5, 5, "0\r\n\r\n") == 0;
    if (received.size() >= parse_at || last_chunk_seen) {
      if (auto done = ParseHttpResponse(received, false, limits)) return *done;
      parse_at = NextParsePoint(received);
    }
    const int wait = Remaining(deadline, limits.idle_timeout_ms);
    if (wait == 0 || !WaitFor(sock.fd_, POLLIN, wait, cancel)) {
      return Failure(Cancelled(cancel) ? ERR_ABORTED : ERR_TIMED_OUT);
    }
    const ssize_t n = ::recv(sock.fd_, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Failure(ERR_CONNECTION_RESET);
    }
    if (n == 0) {
      if (received.empty()) return Failure(ERR_EMPTY_RESPONSE);
      if (auto done = ParseHttpResponse(received, true, limits)) return *done;
      return Failure(ERR_INVALID_RESPONSE);
    }
    if (received.size() + static_cast<std::size_t>(n) > limits.max_header_bytes + limits.max_body_bytes + 65536) {
      return Failure(ERR_INVALID_RESPONSE);
    }
    received.append(buf, static_cast<std::size_t>(n));
  }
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

std::optional<FetchResult> ParseHttpResponse(std::span<const char> bytes, bool complete, const FetchLimits& limits) {
  const std::string_view all(bytes.data(), bytes.size());
  const auto head_end = all.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    if (all.size() > limits.max_header_bytes) return Failure(ERR_RESPONSE_HEADERS_TOO_BIG);
    return complete ? std::optional(Failure(ERR_INVALID_RESPONSE)) : std::nullopt;
  }
  if (head_end > limits.max_header_bytes) return Failure(ERR_RESPONSE_HEADERS_TOO_BIG);
  const std::string_view head = all.substr(0, head_end);
  const std::string_view body = all.substr(head_end + 4);

  FetchResult r;
  const auto line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  // "HTTP/1.x NNN text"
  if (status_line.size() < 12 || status_line.substr(0, 7) != "HTTP/1." || status_line[8] != ' ') {
    return Failure(ERR_INVALID_RESPONSE);
  }
  const auto code = ParseDecimal(status_line.substr(9, 3));
  if (!code || *code < 100 || *code > 999 || (status_line.size() > 12 && status_line[12] != ' ')) {
    return Failure(ERR_INVALID_RESPONSE);
  }
  r.status = static_cast<int>(*code);
  r.status_text = std::string(status_line.size() > 13 ? status_line.substr(13) : std::string_view());

  std::optional<uint64_t> content_length;
  bool chunked = false;
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto next = head.find("\r\n", pos);
    if (next == std::string_view::npos) next = head.size();
    const std::string_view line = head.substr(pos, next - pos);
    pos = next + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return Failure(ERR_INVALID_RESPONSE);
    const std::string name(line.substr(0, colon));
    const std::string value(Trim(line.substr(colon + 1)));
    const std::string lname = Lower(name);
    if (lname == "content-length") {
      const auto v = ParseDecimal(value);
      if (!v || (content_length && *content_length != *v)) return Failure(ERR_INVALID_RESPONSE);
      content_length = v;
    } else if (lname == "transfer-encoding") {
      chunked = Lower(value).find("chunked") != std::string::npos;
    } else if (lname == "content-type") {
      std::string_view mime = value;
      if (const auto semi = mime.find(';'); semi != std::string_view::npos) mime = mime.substr(0, semi);
      r.mime_type = Lower(Trim(mime));
    }
    r.headers.emplace(name, value);
  }

  const bool no_body = r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
  if (no_body) return r;
  if (chunked) return DecodeChunked(body, complete, limits, r);
  if (content_length) {
    if (*content_length > limits.max_body_bytes) return Failure(ERR_INVALID_RESPONSE);
    if (body.size() < *content_length) {
      return complete ? std::optional(Failure(ERR_INVALID_RESPONSE)) : std::nullopt;
    }
    r.body = std::string(body.substr(0, *content_length));
    return r;
  }
  if (body.size() > limits.max_body_bytes) return Failure(ERR_INVALID_RESPONSE);
  if (!complete) return std::nullopt;
  r.body = std::string(body);
  return r;
}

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
  if (parsed->scheme == "http") return FetchHttp(*parsed, limits, cancel);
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
    case ERR_RESPONSE_HEADERS_TOO_BIG: return "net::ERR_RESPONSE_HEADERS_TOO_BIG";
    case ERR_INVALID_RESPONSE: return "net::ERR_INVALID_RESPONSE";
    case ERR_EMPTY_RESPONSE: return "net::ERR_EMPTY_RESPONSE";
  }
  return "net::ERR_FAILED";
}

}  // namespace cef_internal
