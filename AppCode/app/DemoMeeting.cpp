#include "app/DemoMeeting.h"

#include "app_base/Logger.h"
#include "app_base/MeetingUrls.h"
#include "app_base/PlatformConfig.h"
#include "app_base/StringUtils.h"

#include <fmt/format.h>
#include <json/json.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>

namespace {
std::atomic<CDemoMeeting*> g_active{nullptr};

constexpr const char* kPublisher = "publisher";
constexpr const char* kPlayer = "player";
// A report is a few hundred bytes; anything much longer is not one of ours.
constexpr size_t kMaxReportBytes = 4096;
constexpr int kMaxReportDepth = 4;
// Counts beyond this are not believed.
constexpr double kMaxCount = 1e15;
constexpr double kMaxRoundTripMs = 600000;

bool isMeetingUrl(const std::string& url) {
  if (url.rfind("rtmp://", 0) != 0 && url.rfind("rtmps://", 0) != 0 && url.rfind("rtmpt://", 0) != 0) return false;
  for (unsigned char c : url) {
    if (c <= ' ' || c >= 0x7f) return false;
  }
  return true;
}

std::string percentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::optional<uint64_t> count(const Json::Value& report, const char* key) {
  const Json::Value& value = report[key];
  if (value.isNull()) return 0;
  if (!value.isNumeric()) return std::nullopt;
  const double number = value.asDouble();
  if (!std::isfinite(number) || number < 0 || number > kMaxCount) return std::nullopt;
  return static_cast<uint64_t>(number);
}
}  // namespace

std::optional<CDemoMeeting::TReport> CDemoMeeting::parseReport(const std::string& text) {
  if (text.size() > kMaxReportBytes) return std::nullopt;
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxReportDepth;
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors) || !value.isObject()) return std::nullopt;
  } catch (const std::exception&) {
    // Too deep a nesting is thrown, not returned.
    return std::nullopt;
  }
  TReport report;
  if (!value["role"].isString()) return std::nullopt;
  report.role = value["role"].asString();
  if (report.role != kPublisher && report.role != kPlayer) return std::nullopt;
  if (!value["final"].isNull() && !value["final"].isBool()) return std::nullopt;
  report.final = value["final"].isBool() && value["final"].asBool();
  const auto videoSent = count(value, "videoSent");
  const auto audioSent = count(value, "audioSent");
  const auto framesReceived = count(value, "framesReceived");
  const auto audioReceived = count(value, "audioReceived");
  if (!videoSent || !audioSent || !framesReceived || !audioReceived) return std::nullopt;
  report.videoSent = *videoSent;
  report.audioSent = *audioSent;
  report.framesReceived = *framesReceived;
  report.audioReceived = *audioReceived;
  const Json::Value& roundTrip = value["roundTripMs"];
  if (roundTrip.isNumeric()) {
    const double ms = roundTrip.asDouble();
    if (!std::isfinite(ms) || ms < 0 || ms > kMaxRoundTripMs) return std::nullopt;
    report.roundTripMs = ms;
  } else if (!roundTrip.isNull()) {
    return std::nullopt;
  }
  return report;
}

std::unique_ptr<CDemoMeeting> CDemoMeeting::fromCommandLine(CefRefPtr<CefCommandLine> commandLine, bool headless,
                                                           std::string& error) {
  if (!commandLine || !commandLine->HasSwitch(kSwitch)) return nullptr;
  std::string url = commandLine->GetSwitchValue("meeting-url").ToString();
  if (url.empty()) url = CStringUtils::StringFromWide(CPlatformConfig::getValuesFromCfg(L"Demo", L"MeetingUrl"));
  if (url.empty()) url = commandLine->GetSwitchValue("demo-server").ToString();
  if (!isMeetingUrl(url)) {
    error = url.empty() ? "no meeting server: give --meeting-url=rtmp://host[:port]/application"
                        : "the meeting URL is not an rtmp, rtmps or rtmpt URL";
    return nullptr;
  }
  int seconds = kDefaultSeconds;
  if (commandLine->HasSwitch("demo-seconds")) {
    const std::string text = commandLine->GetSwitchValue("demo-seconds").ToString();
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (status != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > kMaxSeconds) {
      error = fmt::format("--demo-seconds takes a whole number of seconds from 1 to {}", kMaxSeconds);
      return nullptr;
    }
  }
  return std::make_unique<CDemoMeeting>(url, headless ? seconds : 0);
}

CDemoMeeting* CDemoMeeting::active() { return g_active.load(); }
void CDemoMeeting::setActive(CDemoMeeting* demo) { g_active.store(demo); }

CDemoMeeting::CDemoMeeting(std::string meetingUrl, int seconds) : meetingUrl_(std::move(meetingUrl)), seconds_(seconds) {}

std::vector<std::wstring> CDemoMeeting::pageUrls(unsigned short pagePort) const {
  std::vector<std::wstring> urls;
  for (const char* role : {kPublisher, kPlayer}) {
    urls.push_back(CStringUtils::WideFromString(
        fmt::format("http://127.0.0.1:{}/demo/meeting.html?role={}&server={}&stream={}&seconds={}", pagePort, role,
                    percentEncoded(meetingUrl_), kStreamName, seconds_)));
  }
  return urls;
}

bool CDemoMeeting::takeReport(const std::string& text) {
  auto report = parseReport(text);
  if (!report) {
    CLogger::logString(kLogWarning, "Demo meeting: a page sent a report that is not one");
    return false;
  }
  std::lock_guard lock(mutex_);
  (report->role == kPublisher ? publisher_ : player_) = std::move(*report);
  return true;
}

bool CDemoMeeting::finished() const {
  std::lock_guard lock(mutex_);
  return publisher_ && publisher_->final && player_ && player_->final;
}

bool CDemoMeeting::mediaWentBothWays() const {
  std::lock_guard lock(mutex_);
  return publisher_ && player_ && publisher_->videoSent > 0 && publisher_->audioSent > 0 && player_->framesReceived > 0 &&
         player_->audioReceived > 0;
}

std::string CDemoMeeting::summary() const {
  const bool both = mediaWentBothWays();
  std::lock_guard lock(mutex_);
  const TReport none;
  const TReport& sent = publisher_ ? *publisher_ : none;
  const TReport& received = player_ ? *player_ : none;
  std::string text = fmt::format("Demo meeting on {}\n", CMeetingUrls::maskedMeetingUrl(meetingUrl_));
  text += fmt::format("  video frames: {} sent, {} received\n", sent.videoSent, received.framesReceived);
  text += fmt::format("  audio blocks: {} sent, {} received\n", sent.audioSent, received.audioReceived);
  text += received.roundTripMs ? fmt::format("  round trip through the server: {:.0f} ms\n", *received.roundTripMs)
                               : std::string("  round trip through the server: not measured\n");
  text += fmt::format("  media went both ways: {}\n", both ? "yes" : "no");
  return text;
}
