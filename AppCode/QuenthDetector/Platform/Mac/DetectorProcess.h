// The detector process: the port it serves on, the watcher thread that removes the detector's
// launch agent once the meeting application is gone, and the listing of ports in use.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace detector {

// Tried in this order; pages look for the detector on the same ports.
inline constexpr std::array<std::uint16_t, 4> kPortTable{10042, 29787, 11212, 11752};
inline constexpr int kExitNoFreePort = 2;
inline constexpr int kExitServerStopped = 0;
inline constexpr int kExitApplicationRemoved = 255;
inline constexpr std::chrono::seconds kWatchInterval{60};
inline constexpr const char* kLaunchAgentFile = "com.velnor.quenthDetector.plist";
// Where the installer starts the detector at login on Linux (beside the agent).
inline constexpr const char* kLoginUnitFile = "com.velnor.quenthDetector.service";
inline constexpr const char* kLoginAutostartFile = "com.velnor.quenthDetector.desktop";
// The watcher's thread name.
inline constexpr const char* kWatcherThreadName = "appChecker";

// A test's own ports in place of the table ("40001,40002"), so that the program's tests run
// beside a detector that serves on the table's ports.
inline constexpr const char* kTestPortsVariable = "QUENTH_DETECTOR_TEST_PORTS";
inline constexpr std::size_t kMaxTestPorts = 16;

// Keeps the watcher loop running; only the watcher clears it.
extern std::atomic<bool> appChecker;

bool port_in_use(std::uint16_t port);
// The first port of the table that is not in use.
std::optional<std::uint16_t> chooseFreePort(std::span<const std::uint16_t> table);

// The current user's "com.velnor.quenthDetector.plist", in the agents' folder of the XDG data
// folder ($XDG_DATA_HOME/LaunchAgents, default ~/.local/share/LaunchAgents).
std::string launchAgentPath();
// The watcher loop: every `interval`, ends the process with kExitApplicationRemoved once the
// application bundle is gone, unloading and deleting the launch agent first.
void checkIfAppIsInstalled(std::chrono::milliseconds interval = kWatchInterval);

std::vector<std::uint16_t> getInUsePorts();
void executeCMDTCP(const std::vector<std::string>& command, std::vector<std::uint16_t>& ports);
void executeCMDUDP(const std::vector<std::string>& command, std::vector<std::uint16_t>& ports);
// The port of one address line of the socket listing ("*:10042", "127.0.0.1:54321->..."), none
// for the heading or anything that is not a port.
std::optional<std::uint16_t> portOfListingLine(const std::string& line);
bool isNumber(const std::string& text);
// The ports of a comma-separated list of 1 to kMaxTestPorts numbers from 1 to 65535; none for
// anything else.
std::optional<std::vector<std::uint16_t>> parsePortList(const std::string& text);

// The process entry: serves on the first free port until a failure.
int detectorMain();

}  // namespace detector
