#include "ForkedDetectorServer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "QuenthDetector/CDetectorPlatformUtils.h"
#include "QuenthDetector/CDetectorWebserver.h"
#include "mac/NSBundle.h"
#include "testpeers/waitfor.h"
#include "testpeers/loopbackports.h"
#include "testpeers/loopbacksocket.h"

namespace detector::testing {

using namespace std::chrono_literals;

ForkedDetectorServer::ForkedDetectorServer(const DetectorTestBundle& bundle, std::chrono::milliseconds idleTimeout,
                                           std::chrono::milliseconds launchInterval, unsigned descriptorLimit) {
  NSBundle::overrideExecutablePathForTesting(bundle.DetectorExecutable().string());
  port_ = quenth::testpeers::PickFreeLoopbackPort();
  pid_ = ::fork();
  if (pid_ == 0) {
    if (descriptorLimit != 0) {
      struct rlimit limit {};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = descriptorLimit;
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(1);
    }
    CDetectorWebserver server(port_, getResourceDetails("response.png", ""), idleTimeout, launchInterval);
    server.run();
    ::_exit(0);
  }
  if (pid_ <= 0) return;
  quenth::testpeers::PollUntil(
      [&] {
        if (quenth::testpeers::IsListening(port_, pid_)) {
          listening_ = true;
          return true;
        }
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          return true;
        }
        return false;
      },
      20s);
}

ForkedDetectorServer::~ForkedDetectorServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  NSBundle::overrideExecutablePathForTesting("");
}

std::string ForkedDetectorServer::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::string ForkedDetectorServer::Exchange(const std::string& request) const {
  quenth::testpeers::LoopbackSocket socket;
  if (!socket.Connect(port_, 5s) || !socket.SendAll(request, 5s)) return {};
  std::string reply;
  while (socket.Read(reply, 10s) == quenth::testpeers::LoopbackSocket::ReadStatus::kData) {
  }
  return reply;
}

}  // namespace detector::testing
