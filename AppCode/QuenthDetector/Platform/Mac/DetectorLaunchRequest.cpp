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

}  // namespace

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
  if (meeting.empty() || decoded.empty()) return std::nullopt;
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
  return link;
}

bool handleAppLaunch(const std::string& query) {
  auto link = buildLaunchLink(query, true);
  return link && CDetectorPlatformUtils::launchApp(*link);
}

}  // namespace detector
