#include "launchd/Launchctl.h"

#include <unistd.h>

#include <atomic>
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

bool Launchctl::load(const std::filesystem::path& propertyList) {
  return run({"launchctl", "load", propertyList.string()}, kToolTimeoutSeconds);
}

bool Launchctl::unload(const std::filesystem::path& propertyList) {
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
