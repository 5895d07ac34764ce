#include "QuenthDetector/DetectorLaunchRequest.h"

#include <string_view>
#include <unordered_set>

#include "QuenthDetector/CDetectorPlatformUtils.h"
#include "QuenthDetector/DetectorPatterns.h"

namespace detector {

namespace {

constexpr std::string_view kMeetingNameParameter = "meetingName";
constexpr std::string_view kEncodedAmpersand = "%26";
constexpr std::string_view kTwiceEncodedAmpersand = "%2526";
constexpr std::string_view kShellMovie = "shell.dwz";
constexpr std::string_view kMovieSuffix = ".dwz";
constexpr std::string_view kMovieKey = "dwzUrl=";
constexpr std::string_view kAddinLogin = "addinLogin";
constexpr std::size_t kAddinLoginValueOffset = 11;  // the name and one separator
constexpr std::string_view kFalse = "false";
constexpr std::string_view kNoiseSuppression = "enhancedNoiseSuppression";

const std::unordered_set<std::string>& allowedParams() {
  static const std::unordered_set<std::string> names{
      "account_id", "aicc_sid", "aicc_url", "airspeed", "appInstance", "archiveOffset", "baseurl",
      "conStrings", "connector_proto", "connectors", "css", "debug", "edges", "zcsContent",
      "hasHTMLContent", "host", "htmlUrl", "internalTracking", "isHTMLCustomPodEnabled", "isLive", "lang",
      "mode", "msg", "origins", "ott", "pacProxyFlag", "path", "pbMode", "plugin", "proto", "protos",
      "proxy", "reconnect", "room", "sco-id", "session", "showLoginLogo", "spFixZorvelPlayerVersion",
      "streamName", "ticket", "timestamp", "transcript-id", "standardView", "enhancedAudio", "editMode",
      "silent", "type", "filepath", "userRole", "isRoomPublic", "camDisabledFromCompliance",
      "voipDisabledFromCompliance", "telephonyEnabled", "confStarted", "voipEnabled", "voipEnabledFromPref",
      "camEnabled", "bumpUsersOn", "easeOfUseEnabled", "meetingName", "roomInfo", "concurrentUserLimit",
      "enhancedNoiseSuppression", "isOnPremise", "websocketFallback", "forcedWebsocketFallback", "VBG_CDN",
      "isUserDirectlyJoinedViaApp", "commonCDN"};
  return names;
}

std::string escapeAmpersands(std::string value) {
  for (std::size_t at = 0; (at = value.find(kEncodedAmpersand, at)) != std::string::npos;
       at += kTwiceEncodedAmpersand.size()) {
    value.replace(at, kEncodedAmpersand.size(), kTwiceEncodedAmpersand);
  }
  return value;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Every occurrence removed, searching from the start again after each, as the launcher does.
std::string withoutEvery(std::string text, std::string_view what) {
  for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
  return text;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool isWebAddress(std::string_view address) {
  for (char c : address) {
    if (c == ' ' || isControl(static_cast<unsigned char>(c))) return false;
  }
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) c = lower(c);
  if (scheme != "http" && scheme != "https") return false;
  const std::string_view rest = address.substr(colon + 1);
  return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/' && rest[2] != '?' && rest[2] != '#';
}

bool isPassableLink(std::string_view link) {
  if (holdsControl(link)) return false;
  // The launcher takes a movie meeting's address from the link without its scheme, from the first
  // "dwzUrl=" on with every "dwzUrl=" removed, and decodes it; the legacy application may decode
  // it again, as often as it likes.
  const std::string plain = withoutEvery(std::string(link), CDetectorPlatformUtils::kScheme);
  if (!endsWith(std::string_view(plain).substr(0, plain.find('?')), kMovieSuffix)) return true;
  const std::size_t movie = plain.find(kMovieKey);
  return movie == std::string::npos || !holdsControlAtAnyDepth(withoutEvery(plain.substr(movie), kMovieKey));
}

std::vector<ParameterPair> breakParameterStr(const std::string& text) {
  std::vector<ParameterPair> pairs;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('&', start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t equals = piece.find('=');
    if (equals == std::string::npos) {
      pairs.emplace_back(piece, std::string());
    } else {
      pairs.emplace_back(piece.substr(0, equals), piece.substr(equals + 1));
    }
    if (end == std::string::npos) return pairs;
    start = end + 1;
  }
}

bool filterParameters(std::vector<ParameterPair>& pairs) {
  const auto& allowed = allowedParams();
  std::erase_if(pairs, [&](const ParameterPair& pair) { return !allowed.contains(pair.first); });
  return !pairs.empty();
}

std::optional<std::string> buildLaunchLink(const std::string& query, bool escapeMeetingName) {
  const std::size_t mark = query.find('?');
  if (mark == std::string::npos) return std::nullopt;
  const std::string meeting = query.substr(0, mark);
  const std::string decoded = CDetectorPlatformUtils::UrlDecode(query.substr(mark + 1));
  if (meeting.empty() || decoded.empty() || !isWebAddress(meeting)) return std::nullopt;
  auto match = searchDwzUrl(decoded);
  if (!match || match->shellUrl.empty() || match->parameters.empty()) return std::nullopt;
  auto pairs = breakParameterStr(match->parameters);
  if (pairs.empty() || !filterParameters(pairs)) return std::nullopt;
  const bool escape = escapeMeetingName && meeting.find(kShellMovie) == std::string::npos;
  std::string link = std::string(CDetectorPlatformUtils::kScheme) + meeting + "?dwzUrl=" + match->shellUrl + "?";
  for (const auto& [name, value] : pairs) {
    const bool meetingName = escape && name.find(kMeetingNameParameter) != std::string::npos;
    link += name + "=" + (meetingName ? escapeAmpersands(value) : value) + "&";
  }
  if (!isPassableLink(link)) return std::nullopt;
  return link;
}

std::optional<std::string> buildLoginLink(const std::string& query) {
  const std::string prefix = query.substr(0, query.find('?'));
  if (!isWebAddress(prefix)) return std::nullopt;
  bool login = true;
  if (const std::size_t at = query.find(kAddinLogin); at != std::string::npos) {
    const std::size_t valueAt = at + kAddinLoginValueOffset;
    std::string value = valueAt < query.size() ? query.substr(valueAt, kFalse.size()) : std::string();
    for (char& c : value) c = lower(c);
    if (value == kFalse) login = false;
  }
  std::string link = std::string(CDetectorPlatformUtils::kScheme) + prefix;
  if (login) link += "?addinLogin=true";
  if (query.find(kNoiseSuppression) != std::string::npos) link += "&enhancedNoiseSuppression=true";
  if (!isPassableLink(link)) return std::nullopt;
  return link;
}

bool handleAppLaunch(const std::string& query) {
  auto link = buildLaunchLink(query, true);
  return link && CDetectorPlatformUtils::launchApp(*link);
}

}  // namespace detector
