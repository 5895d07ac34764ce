#pragma once
// PeerStatus says whether a test peer (a real server a fixture starts) is up, and if not, why.
//
// QUENTH_START_PEER(expr) evaluates a PeerStatus inside a test body or SetUp(). When the peer
// did not start, the test FAILS if the environment variable CI is "true" (the CI machine must
// have every peer) and is skipped with the reason otherwise; it never passes silently.
//
//   NginxRtmpServer server;
//   QUENTH_START_PEER(server.Start());

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quenth::testpeers {

class [[nodiscard]] PeerStatus {
 public:
  static PeerStatus Ok() { return PeerStatus(true, {}); }
  static PeerStatus Failed(std::string message) { return PeerStatus(false, std::move(message)); }

  bool ok() const { return ok_; }
  const std::string& message() const { return message_; }

 private:
  PeerStatus(bool ok, std::string message) : ok_(ok), message_(std::move(message)) {}

  bool ok_;
  std::string message_;
};

// True when the environment variable CI is exactly "true".
bool RunningUnderCi();

}  // namespace quenth::testpeers

#define QUENTH_START_PEER(expr)                                                         \
  do {                                                                                  \
    const ::quenth::testpeers::PeerStatus quenthPeerStatus_ = (expr);                   \
    if (!quenthPeerStatus_.ok()) {                                                      \
      if (::quenth::testpeers::RunningUnderCi()) {                                      \
        FAIL() << "test peer did not start (CI=true): " << quenthPeerStatus_.message(); \
      } else {                                                                          \
        GTEST_SKIP() << "test peer did not start: " << quenthPeerStatus_.message();     \
      }                                                                                 \
    }                                                                                   \
  } while (false)
