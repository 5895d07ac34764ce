#include "app_base/MeetingUrls.h"

#include "app_base/StringUtils.h"
#include "zmpcommon/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cctype>
#include <random>

namespace {
constexpr size_t kNoCacheLength = 32;

size_t alnumRunLength(const std::string& text, size_t from) {
  size_t end = from;
  while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
  return end - from;
}

// The last "session=" followed by letters and digits, with all of them; empty when there is none.
std::string lastSessionParameter(const std::string& url) {
  const std::string key = "session=";
  for (size_t pos = url.rfind(key); pos != std::string::npos; pos = pos == 0 ? std::string::npos : url.rfind(key, pos - 1)) {
    size_t run = alnumRunLength(url, pos + key.size());
    if (run > 0) return url.substr(pos, key.size() + run);
  }
  return {};
}

// The address as a browser reads it: C0 controls and spaces cut from both ends, tabs and line
// breaks removed, the scheme lower-cased.
std::string normalised(const std::string& url) {
  auto cut = [](unsigned char c) { return c <= 0x20; };
  size_t first = 0;
  size_t last = url.size();
  while (first < last && cut(static_cast<unsigned char>(url[first]))) ++first;
  while (last > first && cut(static_cast<unsigned char>(url[last - 1]))) --last;
  std::string out;
  out.reserve(last - first);
  for (size_t i = first; i < last; ++i) {
    if (url[i] != '\t' && url[i] != '\n' && url[i] != '\r') out += url[i];
  }
  size_t colon = out.find(':');
  if (colon == std::string::npos) return out;
  for (size_t i = 0; i < colon; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}
}  // namespace

bool CMeetingUrls::isWebUrl(const std::string& url) {
  const std::string text = normalised(url);
  size_t hostAt;
  if (text.rfind("https://", 0) == 0) {
    hostAt = 8;
  } else if (text.rfind("http://", 0) == 0) {
    hostAt = 7;
  } else {
    return false;
  }
  return hostAt < text.size() && text.find_first_of("/\\?#", hostAt) != hostAt;
}

bool CMeetingUrls::isLocalFile(const std::string& url) { return normalised(url).rfind("file:", 0) == 0; }

std::string CMeetingUrls::makeNoCacheValue() {
  std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::random_device device("/dev/urandom");
  std::mt19937 generator(device());
  std::shuffle(alphabet.begin(), alphabet.end(), generator);
  return alphabet.substr(0, kNoCacheLength);
}

std::string CMeetingUrls::crashReloadUrl(std::string url, const std::string& noCache) {
  url = cacheBustedUrl(std::move(url), noCache);
  checkRecoveryUrlForReconnect(url);
  return url;
}

std::string CMeetingUrls::cacheBustedUrl(std::string url, const std::string& noCache) {
  if (!url.empty() && url.back() == '&') url.pop_back();
  const std::string htmlKey = "htmlUrl=";
  if (size_t html = url.find(htmlKey); html != std::string::npos) {
    std::string rest = url.substr(html + htmlKey.size());
    size_t question = rest.find('?');
    // Without a "?" in the embedded URL there is no page to go back to; keep the meeting URL.
    if (question != std::string::npos) url = rest.substr(0, question + 1) + lastSessionParameter(url);
  }
  const std::string parameter = "crashReload=true&noCache=" + noCache;
  const std::string marker = "crashReload=true&noCache=";
  bool replaced = false;
  for (size_t pos = url.find(marker); pos != std::string::npos; pos = url.find(marker, pos)) {
    size_t run = alnumRunLength(url, pos + marker.size());
    if (run == 0) {
      pos += marker.size();
      continue;
    }
    url.replace(pos, marker.size() + run, parameter);
    pos += parameter.size();
    replaced = true;
  }
  if (!replaced) url += (url.find('?') == std::string::npos ? "?" : "&") + parameter;
  return url;
}

void CMeetingUrls::checkRecoveryUrlForReconnect(std::string& url) {
  const std::string off = "reconnect=false";
  if (size_t pos = url.find(off); pos != std::string::npos) url.replace(pos, off.size(), "reconnect=true");
  if (url.find("reconnect=true") == std::string::npos) url += "&reconnect=true";
}

std::string CMeetingUrls::maskedMeetingUrl(std::string_view url) {
  return CStringUtils::MaskUrl(url, CStringUtils::EUrlMask::kEveryParameter);
}

std::string CMeetingUrls::meetingUrlProblem(const std::string& url) {
  constexpr unsigned kMaxPort = 65535;
  const std::string form = fmt::format(" (give {})", kMeetingUrlForm);
  const zmp::Url parsed(url);
  if (parsed.Scheme() == nullptr || !parsed.HasAuthority()) {
    std::string schemes;
    for (const zmp::UrlScheme* row : zmp::kUrlSchemes) {
      schemes += fmt::format("{}{}://", schemes.empty() ? "" : row == zmp::kUrlSchemes[std::size(zmp::kUrlSchemes) - 1] ? " or " : ", ",
                             row->name);
    }
    return fmt::format("is not an {} URL", schemes);
  }
  for (unsigned char c : url) {
    if (c <= ' ' || c >= 0x7f) return "holds a space, a control character or a character outside ASCII";
  }
  if (!parsed.HostWellFormed()) return "has something other than :port after its host" + form;
  const std::string& host = parsed.Hostname();
  if (host.empty()) return "names no host" + form;
  // A query or fragment before any '/' leaves the path, and with it the application, empty.
  if (host.find_first_of("?#") != std::string::npos) return "names no application" + form;
  if (const auto& port = parsed.PortText()) {
    unsigned number = 0;
    const auto [last, status] = std::from_chars(port->data(), port->data() + port->size(), number);
    if (port->empty() || status != std::errc() || last != port->data() + port->size() || number == 0 ||
        number > kMaxPort) {
      return "has a port that is not a number from 1 to 65535" + form;
    }
  }
  const std::string_view path = parsed.Path();
  const std::string_view application = path.empty() ? path : path.substr(1, path.find_first_of("/?#", 1) - 1);
  if (application.empty()) return "names no application" + form;
  return {};
}
