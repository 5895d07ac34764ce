#include "launchd/Launchctl.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>

#include "mac/NSWorkspace.h"

namespace launchd {

namespace {
std::atomic<Launchctl*> g_testLaunchctl{nullptr};
// launchctl answers at once; a hung one must not hold up an installer or the detector.
constexpr int kToolTimeoutSeconds = 30;
// The privilege prompt waits for the user.
constexpr int kPromptTimeoutSeconds = 300;

bool run(const std::vector<std::string>& argv, int timeoutSeconds) {
  auto status = NSWorkspace::runAndWait(argv, timeoutSeconds);
  return status && *status == 0;
}
}  // namespace

Launchctl& Launchctl::shared() {
  static Launchctl real;
  Launchctl* test = g_testLaunchctl.load();
  return test != nullptr ? *test : real;
}

void Launchctl::setSharedForTesting(Launchctl* launchctl) { g_testLaunchctl = launchctl; }

bool Launchctl::userSystemdRuns() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime == nullptr || *runtime != '/' || !std::filesystem::exists(std::filesystem::path(runtime) / "systemd" / "private", ec)) {
    return false;
  }
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  for (size_t start = 0; start <= folders.size();) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && ::access((std::filesystem::path(folder) / "systemctl").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string Launchctl::unitOf(const std::filesystem::path& propertyList) {
  return propertyList.stem().string() + ".service";
}

namespace {
std::filesystem::path xdgFolder(const char* variable, const std::filesystem::path& home, const char* inHome) {
  // A relative folder is ignored, as the XDG rules say.
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  return home / inHome;
}
}  // namespace

std::filesystem::path Launchctl::userConfigFolder(const std::filesystem::path& home) {
  return xdgFolder("XDG_CONFIG_HOME", home, ".config");
}

std::filesystem::path Launchctl::userDataFolder(const std::filesystem::path& home) {
  return xdgFolder("XDG_DATA_HOME", home, ".local/share");
}

std::filesystem::path Launchctl::agentsFolderOf(const std::filesystem::path& dataFolder) {
  return dataFolder / "LaunchAgents";
}

std::filesystem::path Launchctl::userAgentsFolder(const std::filesystem::path& home) {
  return agentsFolderOf(userDataFolder(home));
}

bool Launchctl::load(const std::filesystem::path& propertyList) {
  if (userSystemdRuns()) {
    run({"systemctl", "--user", "daemon-reload"}, kToolTimeoutSeconds);
    return run({"systemctl", "--user", "enable", "--now", unitOf(propertyList)}, kToolTimeoutSeconds);
  }
  return run({"launchctl", "load", propertyList.string()}, kToolTimeoutSeconds);
}

bool Launchctl::unload(const std::filesystem::path& propertyList) {
  if (userSystemdRuns()) return run({"systemctl", "--user", "disable", "--now", unitOf(propertyList)}, kToolTimeoutSeconds);
  return run({"launchctl", "unload", propertyList.string()}, kToolTimeoutSeconds);
}

bool Launchctl::copyWithAdministratorRights(const std::filesystem::path& source, const std::filesystem::path& folder) {
  if (::geteuid() == 0) {
    std::error_code ec;
    std::filesystem::copy_file(source, folder / source.filename(),
                               std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
  }
  return run({"pkexec", "/bin/cp", "-a", "--", source.string(), folder.string() + "/"}, kPromptTimeoutSeconds);
}

}  // namespace launchd
