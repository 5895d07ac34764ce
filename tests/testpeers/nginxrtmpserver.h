#pragma once
// NginxRtmpServer: nginx with its RTMP module on 127.0.0.1:<free port>, for tests that talk
// RTMP to a real server. nginx runs as one process (no master, no workers) as the current user,
// with its configuration, pid file, logs, temporary and recording folders in its own folder.
//
//   NginxRtmpOptions options;
//   options.chunk_size = 4096;
//   options.applications = {RtmpApplication("live"), RtmpApplication("vod", false)};
//   options.applications[1].play = true;
//   options.http_control = true;             // rtmp control and stat on a second port
//   NginxRtmpServer server(options);
//   QUENTH_START_PEER(server.Start());
//   server.Url("live", "cam1");              // "rtmp://127.0.0.1:<port>/live/cam1"
//   server.HttpGet("/control/drop/publisher?app=live&name=cam1");
//
// Options may be changed with MutableOptions() and applied with Restart(). Recordings of an
// application, and the files it plays, are in MediaDirectory(name).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testpeers/serverprocess.h"

namespace quenth::testpeers {

struct RtmpApplication {
  explicit RtmpApplication(std::string applicationName = "live", bool liveOn = true)
      : name(std::move(applicationName)), live(liveOn) {}

  std::string name;
  bool live;
  // nginx's record mode: "off", "all", "audio", "video", "keyframes", "manual" (several may be
  // given separated by blanks). Files go to MediaDirectory(name).
  std::string record = "off";
  // Serve files from MediaDirectory(name) to players (recorded streams, or files a test puts
  // there).
  bool play = false;
  // Further directives for the application block, each without its ';' ("record_unique on").
  std::vector<std::string> extra_directives;
};

struct NginxRtmpOptions {
  std::optional<unsigned> chunk_size;
  std::optional<unsigned> ack_window;
  std::optional<std::chrono::milliseconds> ping;
  std::optional<std::chrono::milliseconds> ping_timeout;
  std::vector<RtmpApplication> applications{RtmpApplication{}};
  // An http server on a second port with /control (rtmp_control) and /stat (rtmp_stat).
  bool http_control = false;
  // Further directives for the rtmp server block, each without its ';'.
  std::vector<std::string> extra_directives;
};

class NginxRtmpServer : public ServerProcess {
 public:
  explicit NginxRtmpServer(NginxRtmpOptions options = {});

  std::uint16_t Port() const;
  // The http control port; 0 without http_control or before Start.
  std::uint16_t ControlPort() const;
  // "rtmp://127.0.0.1:<port>/<application>" with "/<stream>" when a stream is given.
  std::string Url(const std::string& application, const std::string& stream = {}) const;
  std::filesystem::path MediaDirectory(const std::string& application) const;

  // GET on the control port; the response body, or nothing when the request failed or the
  // status was not 200.
  std::optional<std::string> HttpGet(const std::string& pathAndQuery) const;

  NginxRtmpOptions& MutableOptions() { return options_; }
  const NginxRtmpOptions& Options() const { return options_; }
  std::filesystem::path ErrorLog() const { return Directory() / "logs" / "error.log"; }

  static constexpr const char* kProgram = "/usr/sbin/nginx";
  static constexpr const char* kModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

 protected:
  std::size_t PortCount() const override { return options_.http_control ? 2 : 1; }
  std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;
  std::vector<std::filesystem::path> LogFiles() const override;

 private:
  NginxRtmpOptions options_;
};

}  // namespace quenth::testpeers
