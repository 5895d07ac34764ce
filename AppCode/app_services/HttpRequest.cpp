#include "app_services/HttpRequest.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cctype>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

THttpParseResult CHttpRequestParser::parse(std::string_view data, THttpRequest& request) {
  size_t end = data.find("\r\n\r\n");
  if (end == std::string_view::npos) return data.size() > kMaxHeadBytes ? THttpParseResult::kBad : THttpParseResult::kIncomplete;
  if (end + 4 > kMaxHeadBytes) return THttpParseResult::kBad;
  std::string_view head = data.substr(0, end + 2);
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1 || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return THttpParseResult::kBad;
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!std::all_of(method.begin(), method.end(), isTokenChar)) return THttpParseResult::kBad;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return THttpParseResult::kBad;
  if (std::any_of(target.begin(), target.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
    return THttpParseResult::kBad;
  }
  THttpRequest parsed;
  parsed.method = method;
  parsed.target = target;
  parsed.version = version;
  size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    std::string_view field = head.substr(pos, next - pos);
    pos = next + 2;
    size_t colon = field.find(':');
    if (colon == 0 || colon == std::string_view::npos) return THttpParseResult::kBad;
    std::string_view name = field.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), isTokenChar)) return THttpParseResult::kBad;
    std::string_view value = trimmed(field.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\0' || c == '\r' || c == '\n'; })) {
      return THttpParseResult::kBad;
    }
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    parsed.headers[key] = value;
  }
  request = std::move(parsed);
  return THttpParseResult::kComplete;
}

namespace {
// Beast's version numbers: major times ten plus minor.
constexpr unsigned kBeastHttp10 = 10;
constexpr unsigned kBeastHttp11 = 11;
}  // namespace

THttpParseResult CHttpRequestParser::parseHead(std::string_view head, THttpRequest& request) {
  namespace http = boost::beast::http;
  std::string crlf;
  crlf.reserve(head.size() + head.size() / 8);
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) crlf += '\r';
    crlf += head[i];
  }
  http::request_parser<http::empty_body> parser;
  parser.header_limit(static_cast<uint32_t>(2 * kMaxHeadBytes));
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(crlf), ec);
  if (ec || !parser.is_header_done()) return THttpParseResult::kBad;
  const auto& message = parser.get();
  THttpRequest parsed;
  parsed.method = std::string(message.method_string());
  parsed.target = std::string(message.target());
  parsed.version = message.version() == kBeastHttp10 ? "HTTP/1.0" : message.version() == kBeastHttp11 ? "HTTP/1.1" : "";
  if (parsed.version.empty()) return THttpParseResult::kBad;
  for (const auto& field : message) {
    std::string key(field.name_string());
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    parsed.headers[key] = std::string(field.value());
  }
  request = std::move(parsed);
  return THttpParseResult::kComplete;
}

std::optional<fs::path> CHttpRequestParser::relativePath(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target.front() != '/') return std::nullopt;
  std::vector<std::string> segments;
  std::string segment;
  auto flush = [&]() -> bool {
    if (segment == "..") return false;
    if (!segment.empty() && segment != ".") segments.push_back(segment);
    segment.clear();
    return true;
  };
  for (size_t i = 1; i < target.size(); ++i) {
    char c = target[i];
    if (c == '/') {
      if (!flush()) return std::nullopt;
      continue;
    }
    if (c == '%') {
      int hi = i + 2 < target.size() ? hexValue(target[i + 1]) : -1;
      int lo = i + 2 < target.size() ? hexValue(target[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
      // Encoded separators and NULs never name a file below the root.
      if (c == '/' || c == '\\' || c == '\0') return std::nullopt;
    } else if (c == '\\' || c == '\0') {
      return std::nullopt;
    }
    segment += c;
  }
  if (!flush()) return std::nullopt;
  if (segments.empty()) segments.push_back("index.html");
  fs::path relative;
  for (const auto& s : segments) relative /= s;
  return relative;
}

std::optional<fs::path> CHttpRequestParser::resolvePath(const fs::path& root, std::string_view target) {
  auto relative = relativePath(target);
  if (!relative) return std::nullopt;
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path file = fs::canonical(base / *relative, ec);
  if (ec) return std::nullopt;
  // Symbolic links below the root must not lead out of it.
  auto [rootEnd, fileIt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (rootEnd != base.end() || file == base) return std::nullopt;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

int CHttpRequestParser::openBeneath(int rootFd, const fs::path& relative) {
  if (rootFd < 0 || relative.empty() || relative.is_absolute()) return -1;
  open_how how {};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
  if (fd < 0 && errno == ENOSYS) {
    // Kernels before 5.6: walk the components, none of them a link.
    int dir = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    auto last = std::prev(relative.end());
    for (auto it = relative.begin(); dir >= 0 && it != relative.end(); ++it) {
      if (*it == ".." || *it == "." || it->empty()) {
        ::close(dir);
        return -1;
      }
      int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (it == last ? O_RDONLY : (O_PATH | O_DIRECTORY));
      int next = ::openat(dir, it->c_str(), flags);
      ::close(dir);
      dir = next;
    }
    fd = dir;
  }
  if (fd < 0) return -1;
  // Judge what was opened, not the name: only a regular file is served.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}
