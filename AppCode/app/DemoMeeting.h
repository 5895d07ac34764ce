// The local demo meeting: the program started with --demo-meeting opens two pages of its own on
// the meeting server, one publishing the camera and the microphone on a stream, one playing a
// stream (the same one, or another person's: --demo-stream, --demo-play), and collects what each
// page reports of the media it sent and received.
//
// The server is --meeting-url, else the "MeetingUrl" key of the "Demo" section of quenth.cfg,
// else --demo-server (the local server a launcher started). The pages end together after
// --demo-seconds (headless by default 10; with a display they run until their windows are closed
// unless it is given). The player's page opens first and the publisher's once the player plays,
// so that the player's first video is the publisher's first key frame. What the pages report of
// their connections is told on standard error as it comes; a connection that fails, or a server
// that does not answer in time, ends the meeting. Used on the browser process's UI thread;
// reports arrive on the thread of the page messages.
#pragma once

#include "include/cef_command_line.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CDemoMeeting {
 public:
  static constexpr int kDefaultSeconds = 10;
  static constexpr int kMaxSeconds = 24 * 60 * 60;
  // The player's page, opened before the publisher's, plays this much longer.
  static constexpr int kPlayerExtraSeconds = 1;
  // Exit statuses: media went both ways; the options were wrong; media did not go both ways; a
  // connection to the meeting server failed, was refused or was not made in time.
  static constexpr int kMediaExitStatus = 0;
  static constexpr int kUsageExitStatus = 2;
  static constexpr int kNoMediaExitStatus = 3;
  static constexpr int kConnectionFailedExitStatus = 4;
  static constexpr const char* kConnectSuccess = "NetConnection.Connect.Success";
  // Headless, the pages are given this long beyond their time to report.
  static constexpr int64_t kReportGraceMs = 30000;
  static constexpr const char* kSwitch = "demo-meeting";
  static constexpr const char* kStreamName = "quenthdemo";
  // A stream name: these characters, at most this long.
  static constexpr size_t kMaxStreamNameBytes = 64;
  // A page whose server has not answered its connection this long after it asked gives up.
  static constexpr int kAnswerSeconds = 10;
  // Each page's window, side by side: the publisher's left, the player's right of it.
  static constexpr int kWindowWidth = 480;
  static constexpr int kWindowHeight = 520;
  static constexpr const char* kPublisherTitle = "Local camera";
  static constexpr const char* kPlayerTitle = "Far end";

  // A page to open: its address and its window.
  struct TPage {
    std::wstring url;
    std::string title;
    int x = 0;
    int y = 0;
    int width = kWindowWidth;
    int height = kWindowHeight;
  };

  // What one page tells of its media.
  struct TReport {
    std::string role;  // "publisher" or "player"
    bool final = false;
    uint64_t videoSent = 0;
    uint64_t audioSent = 0;
    uint64_t framesReceived = 0;
    uint64_t audioReceived = 0;
    std::optional<double> roundTripMs;
    // The last status of the page's connection and of its stream (empty: none yet), the
    // connection's reason for a failure (without a status: the server did not answer in time),
    // and the microphone the publisher started.
    std::string connection;
    std::string reason;
    std::string stream;
    std::string microphone;
  };
  // A page's report text: a JSON object with those members. Empty for anything else.
  static std::optional<TReport> parseReport(const std::string& text);

  // Empty unless the command line asks for the demo; `error` says why a demo cannot run. With a
  // display and no --demo-seconds the pages run until the program is closed.
  static std::unique_ptr<CDemoMeeting> fromCommandLine(CefRefPtr<CefCommandLine> commandLine, bool headless,
                                                       std::string& error);
  // cefquenth --check-url=URL: 0 when URL is a meeting server's URL, else 2 with the reason on
  // `err`. An empty URL checks the MeetingUrl of quenth.cfg instead and prints it on `out`,
  // masked, when there is one: the launcher then starts no server of its own.
  static int checkUrl(const std::string& url, std::ostream& out, std::ostream& err);
  // The demo of this process, if any (set by the browser process's start).
  static CDemoMeeting* active();
  static void setActive(CDemoMeeting* demo);

  // `seconds` 0: the pages run until closed. `play` empty: the stream published is played.
  CDemoMeeting(std::string meetingUrl, int seconds, std::string stream = kStreamName, std::string play = {});

  // The pages on the loopback page server. The player's opens first; the publisher's, opened
  // `elapsedMs` after it, gets what is left of the meeting's time, so that both end together.
  TPage playerPage(unsigned short pagePort) const;
  TPage publisherPage(unsigned short pagePort, int64_t elapsedMs) const;
  const std::string& meetingUrl() const { return meetingUrl_; }
  int seconds() const { return seconds_; }
  const std::string& stream() const { return stream_; }
  const std::string& play() const { return play_; }
  // How long a page waits for the server's answer to its connection.
  int answerSeconds() const;
  // How long the player's page has run (since its first report; 0 before it).
  int64_t playerRunningMs() const;
  // Where another player can watch the published stream (secrets masked).
  std::string viewerUrl() const;
  // The line on standard error at the start.
  std::string startLine() const;

  // A page's report; false when refused. `news` gets a line for each change of the page's
  // connection or stream status and for the microphone it started.
  bool takeReport(const std::string& text, std::string* news = nullptr);
  // The player plays (or the server will not let it wait for the publisher), or `anyway`: the
  // publisher's page may open now. True once, and never once the meeting is ending.
  bool takePublisherStart(bool anyway = false);
  // The program closes the pages itself (time up, a failure, a signal): their closing is not news.
  void setEnding();
  // A page's browser closed, at `pageUrl`; `last` when no other page is left. The line for
  // standard error when its user closed it (not the program), else empty.
  std::string pageClosed(const std::string& pageUrl, bool last);
  // Both pages have sent their last report (the publisher's page when it was opened).
  bool finished() const;
  // A connection failed or the server refused the publishing: the meeting cannot go on.
  bool failed() const;
  bool mediaWentBothWays() const;
  int exitStatus() const;
  // A few lines for standard output.
  std::string summary() const;

  // The player's recent reports kept to match the publisher's: about this many seconds of them.
  static constexpr size_t kPlayerReportsKept = 64;

 private:
  // What the summary counts, at one moment: the publisher's last report and, where the meeting
  // comes back, the player's as it was then. A page that is not final may not have sent its last
  // counts (its renderer closed first): a player report that came after it would count frames
  // the publisher's report does not (91 received of 89 sent). Under mutex_.
  std::pair<TReport, TReport> countsAtOneMomentLocked() const;
  bool mediaWentBothWaysLocked() const;
  TPage page(unsigned short pagePort, const char* role, const std::string& stream, const std::string& seconds) const;

  const std::string meetingUrl_;
  const int seconds_;
  const std::string stream_;
  const std::string play_;
  mutable std::mutex mutex_;
  std::optional<TReport> publisher_;
  std::optional<TReport> player_;
  // The player's last reports, each with its place in the order the reports of both pages came
  // in, and the place of the publisher's last.
  std::deque<std::pair<uint64_t, TReport>> playerReports_;
  uint64_t reportsTaken_ = 0;
  uint64_t publisherReportAt_ = 0;
  bool publisherOpened_ = false;
  bool ending_ = false;
  std::optional<std::chrono::steady_clock::time_point> playerStarted_;
  bool windowClosed_ = false;
};
