#include "app/DemoMeeting.h"

#include "app_base/Logger.h"
#include "app_base/MeetingUrls.h"
#include "app_base/PlatformConfig.h"
#include "app_base/StringUtils.h"
#include "audiodevices/SyntheticAudioDevices.h"

#include <fmt/format.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <tuple>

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
// Status codes, reasons and device names are short printable texts.
constexpr size_t kMaxTextBytes = 200;
constexpr const char* kLocalClose = "NetConnection.Connect.LocalClosed";
constexpr const char* kPlayStart = "NetStream.Play.Start";
// Servers that refuse a play before the publishing (it is retried).
constexpr const char* kPlayRefusals[] = {"NetStream.Play.StreamNotFound", "NetStream.Play.Failed"};
// The server's word that the stream played is no longer published.
constexpr const char* kUnpublished = "NetStream.Play.UnpublishNotify";
constexpr const char* kStreamRefusals[] = {"NetStream.Publish.BadName", "NetStream.Publish.Denied",
                                           "NetStream.Publish.Failed", "NetStream.Failed"};

bool isOneOf(const std::string& code, std::initializer_list<const char*> codes) {
  for (const char* c : codes) {
    if (code == c) return true;
  }
  return false;
}

// A reason without a status: the page gave up waiting for the server's answer.
bool noAnswer(const CDemoMeeting::TReport& report) { return report.connection.empty() && !report.reason.empty(); }

bool connectionFailed(const CDemoMeeting::TReport& report) {
  return noAnswer(report) || (!report.connection.empty() && report.connection != CDemoMeeting::kConnectSuccess &&
                              report.connection != kLocalClose);
}

// What a stream status means for the stream the page asked for, in a sentence; empty for a
// status that says nothing more than its code.
std::string streamSentence(const std::string& code, const std::string& name) {
  if (code == kStreamRefusals[0]) return fmt::format("the stream name {} is already published on this server", name);
  if (code == kStreamRefusals[1]) return fmt::format("the server does not let this client publish the stream {}", name);
  if (code == kPlayRefusals[0]) return fmt::format("no stream named {} is published on this server", name);
  if (code == kUnpublished) return fmt::format("the other side left: the stream {} is no longer published", name);
  return {};
}

// "NetStream.Publish.BadName (the stream name ... )": the code and, where it has one, its sentence.
std::string streamState(const std::string& code, const std::string& name) {
  const std::string sentence = streamSentence(code, name);
  return sentence.empty() ? code : code + " (" + sentence + ")";
}

bool streamRefused(const CDemoMeeting::TReport& report) {
  for (const char* code : kStreamRefusals) {
    if (report.stream == code) return true;
  }
  return false;
}

// A report's text member: absent is empty; anything but a short printable text refuses it.
std::optional<std::string> textMember(const Json::Value& report, const char* key) {
  const Json::Value& value = report[key];
  if (value.isNull()) return std::string();
  if (!value.isString()) return std::nullopt;
  std::string out = value.asString();
  if (out.size() > kMaxTextBytes) return std::nullopt;
  for (unsigned char c : out) {
    if (c < ' ' || c >= 0x7f) return std::nullopt;
  }
  return out;
}

bool isStreamName(const std::string& name) {
  if (name.empty() || name.size() > CDemoMeeting::kMaxStreamNameBytes) return false;
  for (unsigned char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')) {
      return false;
    }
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
  for (auto [key, field] : {std::pair{"connection", &report.connection}, std::pair{"reason", &report.reason},
                            std::pair{"stream", &report.stream}, std::pair{"microphone", &report.microphone}}) {
    auto member = textMember(value, key);
    if (!member) return std::nullopt;
    *field = std::move(*member);
  }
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

int CDemoMeeting::checkUrl(const std::string& url, std::ostream& out, std::ostream& err) {
  std::string checked = url;
  std::string source = "the meeting URL";
  if (checked.empty()) {
    checked = CStringUtils::StringFromWide(CPlatformConfig::getValuesFromCfg(L"Demo", L"MeetingUrl"));
    source = "MeetingUrl in quenth.cfg";
    if (checked.empty()) return kMediaExitStatus;
  }
  const std::string shown = CStringUtils::OneLogLine(CMeetingUrls::maskedMeetingUrl(checked));
  if (const std::string problem = CMeetingUrls::meetingUrlProblem(checked); !problem.empty()) {
    err << "cefquenth: " << source << " \"" << shown << "\" " << problem << "\n";
    return kUsageExitStatus;
  }
  if (url.empty()) out << shown << "\n";
  return kMediaExitStatus;
}

std::unique_ptr<CDemoMeeting> CDemoMeeting::fromCommandLine(CefRefPtr<CefCommandLine> commandLine, bool headless,
                                                           std::string& error) {
  if (!commandLine || !commandLine->HasSwitch(kSwitch)) return nullptr;
  // Where the URL came from, for an error about it.
  std::string source = "--meeting-url";
  std::string url = commandLine->GetSwitchValue("meeting-url").ToString();
  if (url.empty()) {
    url = CStringUtils::StringFromWide(CPlatformConfig::getValuesFromCfg(L"Demo", L"MeetingUrl"));
    source = "MeetingUrl in quenth.cfg";
  }
  if (url.empty()) {
    url = commandLine->GetSwitchValue("demo-server").ToString();
    source = "--demo-server";
  }
  if (url.empty()) {
    error = "no meeting server: give --meeting-url=rtmp://host[:port]/application";
    return nullptr;
  }
  if (const std::string problem = CMeetingUrls::meetingUrlProblem(url); !problem.empty()) {
    // The URL as given may hold line breaks and stray bytes: shown escaped, the error stays one line.
    error = fmt::format("{} \"{}\" {}", source, CStringUtils::OneLogLine(CMeetingUrls::maskedMeetingUrl(url)), problem);
    return nullptr;
  }
  int seconds = headless ? kDefaultSeconds : 0;
  if (commandLine->HasSwitch("demo-seconds")) {
    const std::string text = commandLine->GetSwitchValue("demo-seconds").ToString();
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (status != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > kMaxSeconds) {
      error = fmt::format("--demo-seconds={}: give a whole number of seconds from 1 to {}",
                          CStringUtils::OneLogLine(text), kMaxSeconds);
      return nullptr;
    }
  }
  std::string names[2] = {kStreamName, {}};
  for (auto [name, out] : {std::pair{"demo-stream", &names[0]}, std::pair{"demo-play", &names[1]}}) {
    if (!commandLine->HasSwitch(name)) continue;
    *out = commandLine->GetSwitchValue(name).ToString();
    if (!isStreamName(*out)) {
      error = fmt::format("--{}={}: a stream name is 1 to {} letters, digits, '-', '_' or '.'", name,
                          CStringUtils::OneLogLine(*out), kMaxStreamNameBytes);
      return nullptr;
    }
  }
  return std::make_unique<CDemoMeeting>(url, seconds, names[0], names[1]);
}

CDemoMeeting* CDemoMeeting::active() { return g_active.load(); }
void CDemoMeeting::setActive(CDemoMeeting* demo) { g_active.store(demo); }

CDemoMeeting::CDemoMeeting(std::string meetingUrl, int seconds, std::string stream, std::string play)
    : meetingUrl_(std::move(meetingUrl)),
      seconds_(seconds),
      stream_(std::move(stream)),
      play_(play.empty() ? stream_ : std::move(play)) {}

int CDemoMeeting::answerSeconds() const { return seconds_ > 0 ? std::min(seconds_, kAnswerSeconds) : kAnswerSeconds; }

int64_t CDemoMeeting::playerRunningMs() const {
  std::lock_guard lock(mutex_);
  if (!playerStarted_) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *playerStarted_).count();
}

CDemoMeeting::TPage CDemoMeeting::page(unsigned short pagePort, const char* role, const std::string& stream,
                                       const std::string& seconds) const {
  const bool player = role == std::string_view(kPlayer);
  TPage out;
  out.url = CStringUtils::WideFromString(
      fmt::format("http://127.0.0.1:{}/demo/meeting.html?role={}&server={}&stream={}&seconds={}&answer={}", pagePort,
                  role, percentEncoded(meetingUrl_), stream, seconds, answerSeconds()));
  out.title = player ? kPlayerTitle : kPublisherTitle;
  out.x = player ? kWindowWidth : 0;
  return out;
}

CDemoMeeting::TPage CDemoMeeting::playerPage(unsigned short pagePort) const {
  // The player starts first and takes the publisher's last frames too.
  return page(pagePort, kPlayer, play_, std::to_string(seconds_ > 0 ? seconds_ + kPlayerExtraSeconds : 0));
}

CDemoMeeting::TPage CDemoMeeting::publisherPage(unsigned short pagePort, int64_t elapsedMs) const {
  constexpr int64_t kStepMs = 100;
  std::string seconds = "0";
  if (seconds_ > 0) {
    const int64_t leftMs = std::max(kStepMs, (seconds_ * int64_t{1000} - elapsedMs) / kStepMs * kStepMs);
    seconds = leftMs % 1000 == 0 ? std::to_string(leftMs / 1000) : fmt::format("{}.{}", leftMs / 1000, leftMs % 1000 / kStepMs);
  }
  return page(pagePort, kPublisher, stream_, seconds);
}

std::string CDemoMeeting::viewerUrl() const {
  std::string base = meetingUrl_.substr(0, meetingUrl_.find('?'));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return CMeetingUrls::maskedMeetingUrl(base + "/" + stream_);
}

std::string CDemoMeeting::startLine() const {
  return fmt::format("Demo meeting on {} {}; stream {}{}, watch it from another player with: ffplay {}\n",
                     CMeetingUrls::maskedMeetingUrl(meetingUrl_),
                     seconds_ > 0 ? fmt::format("for {} s", seconds_) : std::string("until closed"), stream_,
                     play_ == stream_ ? std::string() : ", playing " + play_, viewerUrl());
}

bool CDemoMeeting::takeReport(const std::string& text, std::string* news) {
  auto report = parseReport(text);
  if (!report) {
    CLogger::logString(kLogWarning, "Demo meeting: a page sent a report that is not one");
    return false;
  }
  std::lock_guard lock(mutex_);
  std::optional<TReport>& slot = report->role == kPublisher ? publisher_ : player_;
  // The meeting's time runs from the player's page's start, which reports at once.
  if (report->role == kPlayer && !playerStarted_) playerStarted_ = std::chrono::steady_clock::now();
  const TReport before = slot.value_or(TReport());
  if (news != nullptr) {
    const std::string who = "demo " + report->role + ": ";
    if (noAnswer(*report) && !noAnswer(before)) *news += who + report->reason + "\n";
    if (report->connection != before.connection && !report->connection.empty()) {
      *news += who + "connection " + report->connection +
               (report->reason.empty() ? std::string() : " (" + report->reason + ")") + "\n";
    }
    if (report->stream != before.stream && !report->stream.empty()) {
      *news += who + "stream " + streamState(report->stream, report->role == kPlayer ? play_ : stream_) + "\n";
    }
    if (report->microphone != before.microphone && !report->microphone.empty()) {
      const bool synthetic = report->microphone == CSyntheticAudioDevices::kMicrophoneName;
      *news += who + "microphone \"" + report->microphone + "\"" +
               (synthetic ? " (no microphone found: the synthetic one plays a tone)" : "") + "\n";
    }
  }
  ++reportsTaken_;
  if (report->role == kPlayer) {
    playerReports_.emplace_back(reportsTaken_, *report);
    if (playerReports_.size() > kPlayerReportsKept) playerReports_.pop_front();
  } else {
    publisherReportAt_ = reportsTaken_;
  }
  slot = std::move(*report);
  return true;
}

std::pair<CDemoMeeting::TReport, CDemoMeeting::TReport> CDemoMeeting::countsAtOneMomentLocked() const {
  const TReport sent = publisher_.value_or(TReport());
  TReport received = player_.value_or(TReport());
  // Only where the meeting comes back are the player's counts of what the publisher sent. A
  // final publisher report holds every frame and block it sent: no later player report counts
  // more. Else the player's report from before the publisher's is the one of that moment.
  if (play_ == stream_ && publisher_ && !publisher_->final && !playerReports_.empty() &&
      playerReports_.back().first > publisherReportAt_) {
    auto before = std::find_if(playerReports_.rbegin(), playerReports_.rend(),
                               [this](const auto& kept) { return kept.first < publisherReportAt_; });
    const TReport& then = before != playerReports_.rend() ? before->second : playerReports_.front().second;
    received.framesReceived = then.framesReceived;
    received.audioReceived = then.audioReceived;
    received.roundTripMs = then.roundTripMs;
  }
  return {sent, received};
}

bool CDemoMeeting::takePublisherStart(bool anyway) {
  std::lock_guard lock(mutex_);
  if (publisherOpened_ || ending_ || windowClosed_) return false;
  const std::string stream = player_ ? player_->stream : std::string();
  if (!anyway && stream != kPlayStart && !isOneOf(stream, {kPlayRefusals[0], kPlayRefusals[1]})) return false;
  publisherOpened_ = true;
  return true;
}

void CDemoMeeting::setEnding() {
  std::lock_guard lock(mutex_);
  ending_ = true;
}

std::string CDemoMeeting::pageClosed(const std::string& pageUrl, bool last) {
  std::lock_guard lock(mutex_);
  if (ending_) return {};
  // A window closed by its user: no page opens after it.
  windowClosed_ = true;
  const bool player = pageUrl.find("role=player") != std::string::npos;
  return fmt::format("demo {}: window \"{}\" closed; {}\n", player ? kPlayer : kPublisher,
                     player ? kPlayerTitle : kPublisherTitle,
                     last ? "the meeting ends" : "the meeting goes on until the other window is closed");
}

bool CDemoMeeting::finished() const {
  std::lock_guard lock(mutex_);
  const bool publisherDone = publisher_ ? publisher_->final : !publisherOpened_;
  return publisherDone && player_ && player_->final;
}

bool CDemoMeeting::failed() const {
  std::lock_guard lock(mutex_);
  for (const auto* report : {&publisher_, &player_}) {
    if (*report && (connectionFailed(**report) || streamRefused(**report))) return true;
  }
  return false;
}

int CDemoMeeting::exitStatus() const {
  if (mediaWentBothWays()) return kMediaExitStatus;
  if (failed()) return kConnectionFailedExitStatus;
  std::lock_guard lock(mutex_);
  // A page that never connected within the meeting's time: its attempt did not end in time.
  const bool playerConnected = player_ && player_->connection == kConnectSuccess;
  const bool publisherConnected = !publisherOpened_ || (publisher_ && publisher_->connection == kConnectSuccess);
  // (A meeting closed by the user before its connections were made only went without media.)
  return (playerConnected && publisherConnected) || seconds_ == 0 ? kNoMediaExitStatus : kConnectionFailedExitStatus;
}

bool CDemoMeeting::mediaWentBothWays() const {
  std::lock_guard lock(mutex_);
  return mediaWentBothWaysLocked();
}

bool CDemoMeeting::mediaWentBothWaysLocked() const {
  // What went while the meeting ran: the last reports, whatever their moments.
  return publisher_ && player_ && publisher_->videoSent > 0 && publisher_->audioSent > 0 && player_->framesReceived > 0 &&
         player_->audioReceived > 0;
}

std::string CDemoMeeting::summary() const {
  // Every line from one look at the reports.
  std::lock_guard lock(mutex_);
  const bool both = mediaWentBothWaysLocked();
  const auto [sent, received] = countsAtOneMomentLocked();
  std::string text = fmt::format("Demo meeting on {}\n", CMeetingUrls::maskedMeetingUrl(meetingUrl_));
  text += fmt::format("  stream: {}{}; another player watches it with: ffplay {}\n", stream_,
                      play_ == stream_ ? std::string() : ", playing " + play_, viewerUrl());
  const bool publisherExpected = publisherOpened_ || publisher_;
  for (const auto& [role, report, expected] : {std::tuple{kPublisher, &publisher_, publisherExpected},
                                               std::tuple{kPlayer, &player_, true}}) {
    if (!expected || both) continue;
    const std::string connection = *report ? (*report)->connection : std::string();
    if (connection == kConnectSuccess && !(*report && streamRefused(**report))) continue;
    std::string state = connection;
    if (*report && noAnswer(**report)) {
      state = (*report)->reason;
    } else {
      // Within the meeting's time when the page saw it run out; else the meeting ended first.
      const bool timeRanOut = seconds_ > 0 && *report && (*report)->final;
      if (state.empty()) state = timeRanOut ? fmt::format("not made within {} s", seconds_) : std::string("not made");
      if (*report && !(*report)->reason.empty()) state += " (" + (*report)->reason + ")";
    }
    if (*report && streamRefused(**report)) state += ", stream " + streamState((*report)->stream, std::string_view(role) == kPlayer ? play_ : stream_);
    text += fmt::format("  {} connection: {}\n", role, state);
  }
  text += fmt::format("  video frames: {} sent, {} received\n", sent.videoSent, received.framesReceived);
  text += fmt::format("  audio blocks: {} sent, {} received\n", sent.audioSent, received.audioReceived);
  text += received.roundTripMs ? fmt::format("  round trip through the server: {:.0f} ms\n", *received.roundTripMs)
                               : std::string("  round trip through the server: not measured\n");
  text += fmt::format("  media went both ways: {}\n", both ? "yes" : "no");
  return text;
}
