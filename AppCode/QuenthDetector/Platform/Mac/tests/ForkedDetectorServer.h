// The detector's HTTP server in a child process of the test, on a free loopback port, with the
// detector bundle of a DetectorTestBundle as its own. Killed when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "DetectorTestBundle.h"

namespace detector::testing {

class ForkedDetectorServer {
 public:
  // Without a launch interval by default, so that cases may launch one program again and again.
  // A descriptor limit other than 0 becomes the server process's own (RLIMIT_NOFILE).
  explicit ForkedDetectorServer(const DetectorTestBundle& bundle,
                                std::chrono::milliseconds idleTimeout = std::chrono::seconds(30),
                                std::chrono::milliseconds launchInterval = std::chrono::milliseconds(0),
                                unsigned descriptorLimit = 0);
  ~ForkedDetectorServer();
  ForkedDetectorServer(const ForkedDetectorServer&) = delete;
  ForkedDetectorServer& operator=(const ForkedDetectorServer&) = delete;

  bool Listening() const { return listening_; }
  std::uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  std::string Url(const std::string& target) const;
  // Sends the bytes and returns everything the server writes until it closes the connection.
  std::string Exchange(const std::string& request) const;

 private:
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool listening_ = false;
};

}  // namespace detector::testing
