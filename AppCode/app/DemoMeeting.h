// The local demo meeting: the program started with --demo-meeting opens two pages of its own on
// the meeting server, one publishing the camera and the microphone, one playing that stream
// back, and collects what each page reports of the media it sent and received.
//
// The server is --meeting-url, else the "MeetingUrl" key of the "Demo" section of quenth.cfg,
// else --demo-server (the local server a launcher started). Headless, the pages end after
// --demo-seconds (default 10) and the program exits 0 only when media went both ways; with a
// display they run until the program is closed. Used on the browser process's UI thread.
#pragma once

#include "include/cef_command_line.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CDemoMeeting {
 public:
  static constexpr int kDefaultSeconds = 10;
  static constexpr int kMaxSeconds = 24 * 60 * 60;
  // The exit status of a demo in which media did not go both ways.
  static constexpr int kNoMediaExitStatus = 3;
  // Headless, the pages are given this long beyond their time to report.
  static constexpr int64_t kReportGraceMs = 30000;
  static constexpr const char* kSwitch = "demo-meeting";
  static constexpr const char* kReportMessage = "demoMeetingReport";
  static constexpr const char* kStreamName = "quenthdemo";

  // What one page tells of its media.
  struct TReport {
    std::string role;  // "publisher" or "player"
    bool final = false;
    uint64_t videoSent = 0;
    uint64_t audioSent = 0;
    uint64_t framesReceived = 0;
    uint64_t audioReceived = 0;
    std::optional<double> roundTripMs;
  };
  // A page's report text: a JSON object with those members. Empty for anything else.
  static std::optional<TReport> parseReport(const std::string& text);

  // Empty unless the command line asks for the demo; `error` says why a demo cannot run. With a
  // display the pages run until the program is closed.
  static std::unique_ptr<CDemoMeeting> fromCommandLine(CefRefPtr<CefCommandLine> commandLine, bool headless,
                                                       std::string& error);
  // The demo of this process, if any (set by the browser process's start).
  static CDemoMeeting* active();
  static void setActive(CDemoMeeting* demo);

  // `seconds` 0: the pages run until closed.
  CDemoMeeting(std::string meetingUrl, int seconds);

  // The two pages on the loopback page server.
  std::vector<std::wstring> pageUrls(unsigned short pagePort) const;
  const std::string& meetingUrl() const { return meetingUrl_; }
  int seconds() const { return seconds_; }

  // A page's report; false when refused.
  bool takeReport(const std::string& text);
  // Both pages have sent their last report.
  bool finished() const;
  bool mediaWentBothWays() const;
  // A few lines for standard output.
  std::string summary() const;

 private:
  const std::string meetingUrl_;
  const int seconds_;
  mutable std::mutex mutex_;
  std::optional<TReport> publisher_;
  std::optional<TReport> player_;
};
