#include "QuenthDetector/DetectorProcess.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>

#include "QuenthDetector/CDetectorPlatformUtils.h"
#include "QuenthDetector/CDetectorWebserver.h"
#include "launchd/Launchctl.h"
#include "nstask/NSTask.h"

namespace fs = std::filesystem;

namespace detector {

std::atomic<bool> appChecker{true};

namespace {

constexpr std::size_t kListingColumn = 9;  // lsof's NAME column
constexpr std::chrono::seconds kListingTimeout{30};
constexpr unsigned long kMaxPort = 65535;

// The listing's address column, for each line after the heading.
void collectPorts(const std::vector<std::string>& command, std::vector<std::uint16_t>& ports) {
  nstask::TaskRequest request;
  request.arguments = command;
  request.timeout = kListingTimeout;
  const auto result = nstask::NSTask::run(request);
  if (!result.started) {
    std::string joined;
    for (const auto& part : command) joined += (joined.empty() ? "" : " ") + part;
    std::printf("popen %s error\n", joined.c_str());
    return;
  }
  std::istringstream lines(result.output);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string column;
    std::size_t read = 0;
    while (read < kListingColumn && fields >> column) ++read;
    if (read < kListingColumn) continue;
    if (auto port = portOfListingLine(column)) ports.push_back(*port);
  }
}

}  // namespace

bool port_in_use(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Address reuse keeps connections of an earlier detector that linger in TIME_WAIT from
  // counting as a program on the port; a listener still makes the bind fail.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  const bool inUse = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  ::close(fd);
  return inUse;
}

std::optional<std::uint16_t> chooseFreePort(std::span<const std::uint16_t> table) {
  for (std::uint16_t port : table) {
    if (!port_in_use(port)) return port;
  }
  return std::nullopt;
}

std::string launchAgentPath() {
  const char* home = std::getenv("HOME");
  return (launchd::Launchctl::userAgentsFolder(home != nullptr ? home : "") / kLaunchAgentFile).string();
}

void checkIfAppIsInstalled(std::chrono::milliseconds interval) {
  while (appChecker.load()) {
    std::this_thread::sleep_for(interval);
    std::error_code ec;
    if (fs::exists(CDetectorPlatformUtils::applicationBundlePath(), ec)) continue;
    appChecker.store(false);
    const std::string agent = launchAgentPath();
    if (fs::exists(agent, ec)) {
      launchd::Launchctl::shared().unload(agent);
      fs::remove(agent, ec);
    }
    // The agent's Linux side, which the installer wrote beside it: the login start goes too.
    const char* home = std::getenv("HOME");
    const fs::path config = launchd::Launchctl::userConfigFolder(home != nullptr ? home : "");
    fs::remove(config / "autostart" / kLoginAutostartFile, ec);
    fs::remove(config / "systemd" / "user" / kLoginUnitFile, ec);
    std::fflush(stdout);
    std::_Exit(kExitApplicationRemoved);
  }
}

bool isNumber(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<std::uint16_t> portOfListingLine(const std::string& line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::size_t arrow = line.find("->");
  std::string port = arrow != std::string::npos && arrow > colon ? line.substr(colon + 1, arrow - colon - 1)
                                                                 : line.substr(colon + 1);
  if (!port.empty() && port.back() == '\n') port.pop_back();
  // Ports have at most five digits; longer runs are not ports and would not convert.
  if (port.empty() || port.size() > 5 || !isNumber(port)) return std::nullopt;
  const unsigned long value = std::stoul(port);
  if (value > kMaxPort) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

void executeCMDTCP(const std::vector<std::string>& command, std::vector<std::uint16_t>& ports) {
  collectPorts(command, ports);
}

void executeCMDUDP(const std::vector<std::string>& command, std::vector<std::uint16_t>& ports) {
  collectPorts(command, ports);
}

std::vector<std::uint16_t> getInUsePorts() {
  std::vector<std::uint16_t> ports;
  executeCMDTCP({"lsof", "-i", "TCP"}, ports);
  executeCMDUDP({"lsof", "-i", "UDP"}, ports);
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

std::optional<std::vector<std::uint16_t>> parsePortList(const std::string& text) {
  constexpr unsigned long kMaxPort = 65535;
  constexpr std::size_t kMaxPortDigits = 5;
  std::vector<std::uint16_t> ports;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    if (item.empty() || item.size() > kMaxPortDigits || !isNumber(item) || ports.size() == kMaxTestPorts) {
      return std::nullopt;
    }
    const unsigned long port = std::stoul(item);
    if (port == 0 || port > kMaxPort) return std::nullopt;
    ports.push_back(static_cast<std::uint16_t>(port));
    if (end == text.size()) return ports;
    start = end + 1;
  }
}

int detectorMain() {
  std::vector<std::uint16_t> table(kPortTable.begin(), kPortTable.end());
  if (const char* testPorts = std::getenv(kTestPortsVariable); testPorts != nullptr) {
    auto ports = parsePortList(testPorts);
    if (!ports) {
      std::fprintf(stderr, "%s=%s is not a list of ports (1 to %zu numbers from 1 to 65535, separated by commas)\n",
                   kTestPortsVariable, testPorts, kMaxTestPorts);
      return kExitNoFreePort;
    }
    table = std::move(*ports);
  }
  ResourceBytes image = getResourceDetails("response.png", "");
  const auto port = chooseFreePort(table);
  std::thread watcher([] {
    pthread_setname_np(pthread_self(), kWatcherThreadName);
    checkIfAppIsInstalled();
  });
  // Ending the process ends the watcher wherever it is.
  watcher.detach();
  if (!port) {
    std::string ports;
    for (std::uint16_t candidate : table) ports += (ports.empty() ? "" : ", ") + std::to_string(candidate);
    std::fprintf(stderr, "no free port among %s\n", ports.c_str());
    return kExitNoFreePort;
  }
  CDetectorWebserver server(*port, image);
  // Another program took the port since it was found free.
  if (!server.run()) return kExitNoFreePort;
  return kExitServerStopped;
}

}  // namespace detector
