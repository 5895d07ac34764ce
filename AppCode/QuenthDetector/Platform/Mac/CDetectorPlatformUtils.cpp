#include "QuenthDetector/CDetectorPlatformUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "launchservices/LaunchServices.h"
#include "mac/NSBundle.h"
#include "mac/NSWorkspace.h"

namespace fs = std::filesystem;

namespace detector {

namespace {

constexpr const char* kDwzSuffix = ".dwz";
constexpr const char* kDwzUrlKey = "dwzUrl=";
constexpr const char* kShellMovie = "shell.dwz";
constexpr const char* kSignedShellMovie = "shell_sgn.dwz";
constexpr const char* kLegacySwitch = "-dwzUrlRedirectfromCef";
constexpr const char* kLinkSwitch = "-quenthprotolink";
constexpr const char* kOfflineMode = "pbMode=offline";
constexpr const char* kNoGpuSwitch = "--disable-gpu";
// Resources are small images; anything bigger is not ours.
constexpr std::uintmax_t kMaxResourceBytes = 16 * 1024 * 1024;

void removeAll(std::string& text, const std::string& what) {
  for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
    text.replace(at, what.size(), with);
  }
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The link without its scheme, and its first component (before the first "?").
std::pair<std::string, std::string> plainLink(const std::string& link) {
  std::string plain = link;
  removeAll(plain, CDetectorPlatformUtils::kScheme);
  return {plain, plain.substr(0, plain.find('?'))};
}

// An argument that starts like a switch (or with blanks before one) would be read as a switch by
// the launched program.
bool looksLikeSwitch(const std::string& argument) {
  return !argument.empty() && (argument[0] == '-' || std::isspace(static_cast<unsigned char>(argument[0])));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character at text[at] and its length in bytes: the UTF-8 sequence that starts there, else
// the byte alone (length 1) as a Latin-1 character.
std::pair<char32_t, std::size_t> characterAt(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (length <= 1 || at + length > text.size()) return {c, 1};
  char32_t code = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {c, 1};
    code = (code << 6) | (next & 0x3F);
  }
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {c, 1};
  return {code, length};
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, length] = characterAt(text, at);
    if (code >= 0x80 && length == 1) return false;
    at += length;
  }
  return true;
}

// Strict percent decoding to UTF-8: none for a malformed escape or bytes that are not UTF-8.
std::optional<std::string> percentDecodeUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

constexpr char32_t kLastC0 = 0x1F;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1 = 0x9F;
constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;

// Every "%" with two hex digits after it decoded; anything else kept as it is.
std::string decodeEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

bool launch(const std::string& bundle, const std::vector<std::string>& arguments) {
  return NSWorkspace::sharedWorkspace().launchApplicationAtPath(bundle, arguments).has_value();
}

bool launchLegacy(const std::string& applicationPath, const std::string& plain) {
  const std::string legacy = (fs::path(applicationPath).parent_path() / CDetectorPlatformUtils::kLegacyBundleName).string();
  if (!exists(legacy)) return false;
  std::optional<std::string> argument;
  if (const std::size_t at = plain.find(kDwzUrlKey); at != std::string::npos) {
    std::string movie = plain.substr(at);
    removeAll(movie, kDwzUrlKey);
    argument = percentDecodeUtf8(movie);
  }
  if (!argument) return launch(legacy, {kLegacySwitch});
  replaceAll(*argument, kShellMovie, kSignedShellMovie);
  if (looksLikeSwitch(*argument) || holdsControlAtAnyDepth(*argument)) return false;
  return launch(legacy, {kLegacySwitch, *argument});
}

}  // namespace

bool holdsControl(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, length] = characterAt(text, at);
    if (code <= kLastC0 || (code >= kDelete && code <= kLastC1) || code == kLineSeparator ||
        code == kParagraphSeparator) {
      return true;
    }
    at += length;
  }
  return false;
}

bool holdsControlAtAnyDepth(std::string_view text) {
  std::string level(text);
  // Each decoding that changes the text makes it shorter, so the walk ends.
  for (;;) {
    if (holdsControl(level)) return true;
    std::string next = decodeEscapes(level);
    if (next.size() == level.size()) return false;
    level = std::move(next);
  }
}

std::string getHomeDirectoryForQuenth(const std::string& path) {
  std::string home = path;
  removeAll(home, CDetectorPlatformUtils::kDaemonFolder);
  return home;
}

std::string getHomeDirectoryForQuenthApp(const std::string& path) { return getHomeDirectoryForQuenth(path); }

std::string CDetectorPlatformUtils::applicationBundlePath() {
  return getHomeDirectoryForQuenthApp(fs::path(NSBundle::mainBundle().bundlePath()).parent_path().string());
}

bool CDetectorPlatformUtils::isAppInstalled() { return exists(applicationBundlePath()); }

std::string CDetectorPlatformUtils::programForLink(const std::string& link) {
  return endsWith(plainLink(link).second, kDwzSuffix) ? kLegacyBundleName : kAppBundleName;
}

bool CDetectorPlatformUtils::isAppAlreadyRunning(const std::string& link) {
  auto& services = launchservices::LaunchServices::shared();
  auto path = services.fullPathForApplication(programForLink(link));
  if (!path) return false;
  auto identifier = services.bundleIdentifier(*path);
  if (!identifier || identifier->empty()) return false;
  for (const auto& app : services.runningApplications()) {
    if (app.bundleIdentifier == *identifier) return true;
  }
  return false;
}

ResourceBytes CDetectorPlatformUtils::getResourceDetails(const std::string& name, const std::string& type) {
  auto path = NSBundle::mainBundle().pathForResource(name, type);
  if (!path || path->empty()) return nullptr;
  // Closed on exec: a launch on another thread must not inherit it.
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  std::string bytes;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) <= kMaxResourceBytes;
  if (ok) bytes.resize(static_cast<std::size_t>(info.st_size));
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    ok = got > 0;
    if (ok) done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (!ok) return nullptr;
  return std::make_shared<const std::string>(std::move(bytes));
}

ResourceBytes getResourceDetails(const std::string& name, const std::string& type) {
  return CDetectorPlatformUtils::getResourceDetails(name, type);
}

std::string CDetectorPlatformUtils::UrlDecode(const std::string& text) {
  // Decoding stops at the first zero byte, whether it came as such or as an escape.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char decoded = text[i];
    if (decoded == '%') {
      int value = 0;
      const std::size_t digitsEnd = std::min(text.size(), i + 3);
      for (std::size_t k = i + 1; k < digitsEnd && hexValue(text[k]) >= 0; ++k) value = value * 16 + hexValue(text[k]);
      decoded = static_cast<char>(value & 0xFF);
      i = digitsEnd - 1;
    } else if (decoded == '+') {
      decoded = ' ';
    }
    if (decoded == '\0') break;
    out += decoded;
  }
  return out;
}

bool CDetectorPlatformUtils::launchApp(const std::string& link) {
  const std::string application = applicationBundlePath();
  if (!exists(application)) return false;
  const auto [plain, first] = plainLink(link);
  if (looksLikeSwitch(plain)) return false;
  if (endsWith(first, kDwzSuffix)) return launchLegacy(application, plain);
  std::vector<std::string> arguments{kLinkSwitch, plain};
  if (link.find(kOfflineMode) != std::string::npos) arguments.emplace_back(kNoGpuSwitch);
  return launch(application, arguments);
}

}  // namespace detector
