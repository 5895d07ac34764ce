#include "Installer/AppDelegate.h"

#include "Installer/DesktopIntegration.h"
#include "Installer/InstallJournal.h"

#include <signal.h>
#include <syslog.h>

#include <algorithm>
#include <sstream>
#include <fstream>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "launchd/Launchctl.h"
#include "launchd/Quarantine.h"
#include "launchservices/LaunchServices.h"
#include "mac/NSBundle.h"
#include "mac/NSUserDefaults.h"
#include "mac/NSWorkspace.h"
#include "plist/PropertyList.h"

namespace fs = std::filesystem;

namespace installer {

namespace {

constexpr const char* kPayloadFolder = "QuenthApp";
constexpr const char* kStringsFile = "Localizable.strings";
constexpr const char* kConfigFile = "quenth.cfg";
constexpr const char* kCacheFolder = "VelnorQuenthAppCache";
constexpr const char* kClientCacheFolder = "quenth";
constexpr const char* kAdminProbe = "testadmn";
constexpr const char* kAddinFolder = "Library/Preferences/Pemrik/Zorvel Player/www.velnor.com/bin/velnorquenthaddin";
constexpr const char* kLegacyEntries[] = {"velnorquenthaddin.app", "digest.s"};
constexpr const char* kClientNames[] = {"Velnor Quenth", "Velnor Quenth Orvane"};
constexpr const char* kDetectorInBundle =
    "Contents/Resources/Daemon/Velnor Quenth Detector.app/Contents/MacOS/Velnor Quenth Detector";
constexpr const char* kTemplateInPayload =
    "Velnor Quenth.app/Contents/Resources/Daemon/Velnor Quenth Detector.app/Contents/Resources/"
    "com.velnor.quenthDetector.plist";
constexpr const char* kProgramArguments = "ProgramArguments";
constexpr const char* kSetupSwitch = "-donotlaunch";
constexpr const char* kYes = "YES";
constexpr const char* kRootEnvironment = "QUENTH_INSTALL_ROOT";
// The application unpacks a downloaded installer into a private folder of this name and a suffix.
constexpr const char* kUpdateFolderPrefix = "VelnorQuenthUpdate-";
// A set-up run that never ends must not hold the installer for ever.
constexpr int kSetupTimeoutSeconds = 600;

enum Progress { kStarted = 20, kAgentInstalled = 30, kLegacyCleared = 50, kLegacySetUp = 80, kDone = 100 };

bool pathExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool isUnder(const fs::path& path, const fs::path& root) {
  const auto relative = fs::path(path).lexically_normal().lexically_relative(root.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

// Payload paths are looked at as they are, never through a link: a link could name any file or
// folder of the machine, and a linked folder anywhere on the way leads there as surely as a
// linked file. `top` is trusted; every component of `below` must be no link.
bool hasNoLink(const fs::path& top, const fs::path& below) {
  fs::path path = top;
  std::error_code ec;
  for (const auto& component : below) {
    path /= component;
    if (fs::is_symlink(fs::symlink_status(path, ec))) return false;
  }
  return true;
}

bool isPlainFile(const fs::path& top, const fs::path& below) {
  std::error_code ec;
  return hasNoLink(top, below) && fs::is_regular_file(fs::symlink_status(top / below, ec));
}

bool isRealFolder(const fs::path& top, const fs::path& below) {
  std::error_code ec;
  return hasNoLink(top, below) && fs::is_directory(fs::symlink_status(top / below, ec));
}

bool isRealFolder(const fs::path& path) { return isRealFolder(path.parent_path(), path.filename()); }

// Links inside the tree are copied as links, never followed.
bool copyTree(const fs::path& top, const fs::path& below, const fs::path& to) {
  if (!isRealFolder(top, below)) return false;
  const fs::path from = top / below;
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  return !ec;
}

bool copyFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

bool isYes(const std::optional<std::string>& value) {
  return value && (*value == "YES" || *value == "yes" || *value == "1" || *value == "true");
}

void runSetup(const fs::path& bundle) {
  if (auto executable = NSWorkspace::executableOfBundle(bundle.string())) {
    NSWorkspace::runAndWait({*executable, kSetupSwitch, kYes}, kSetupTimeoutSeconds);
  }
}

}  // namespace

std::optional<std::string> argumentError(int argc, const char* const* argv) {
  static constexpr const char* kOptions[] = {"-updatelaunch", "-silentlaunch", "-quenthprotolink"};
  // Each option and its value.
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    const bool known = std::find(std::begin(kOptions), std::end(kOptions), arg) != std::end(kOptions);
    if (!known) return "unknown option " + arg;
    if (i + 1 >= argc) return arg + " needs a value";
  }
  return std::nullopt;
}

fs::path launchAgentFile(const fs::path& root, const fs::path& dataFolder) {
  return CDesktopIntegration::belowRoot(root, launchd::Launchctl::agentsFolderOf(dataFolder) / AppDelegate::kAgentFile);
}

InstallerEnvironment InstallerEnvironment::fromProcess() {
  InstallerEnvironment environment;
  if (const char* root = std::getenv(kRootEnvironment); root != nullptr && *root != '\0') environment.root = root;
  if (const char* home = std::getenv("HOME"); home != nullptr) environment.home = home;
  environment.configHome = launchd::Launchctl::userConfigFolder(environment.home);
  environment.dataHome = launchd::Launchctl::userDataFolder(environment.home);
  // A relative XDG folder is ignored, as the XDG rules say.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    environment.clientCache = fs::path(cache) / kClientCacheFolder;
  } else if (!environment.home.empty()) {
    environment.clientCache = environment.home / ".cache" / kClientCacheFolder;
  }
  environment.resources = NSBundle::mainBundle().resourcePath();
  auto& defaults = NSUserDefaults::standardUserDefaults();
  environment.updateLaunch = isYes(defaults.stringForKey("updatelaunch"));
  environment.silentLaunch = isYes(defaults.stringForKey("silentlaunch"));
  environment.protoLink = defaults.stringForKey("quenthprotolink");
  environment.terminate = [](int status) { std::exit(status); };
  environment.errors = &std::cerr;
  environment.userSystemd = launchd::Launchctl::userSystemdRuns();
  const fs::path bundle = NSBundle::mainBundle().bundlePath();
  if (bundle.parent_path().filename().string().rfind(kUpdateFolderPrefix, 0) == 0) {
    environment.updateFolder = bundle.parent_path();
  }
  return environment;
}

AppDelegate::AppDelegate(InstallerEnvironment environment, InstallerWindow& window)
    : environment_(std::move(environment)),
      window_(window),
      strings_(plist::PropertyList::readFile(environment_.resources / kStringsFile)) {}

std::string AppDelegate::localized(const std::string& key) const {
  if (strings_) {
    if (auto text = strings_->stringForKey(key)) return *text;
  }
  return key;
}

fs::path AppDelegate::applicationsFolder() const {
  return isAdminUser_ ? systemApplications() : environment_.home / "Applications";
}

bool AppDelegate::checkAdminUser() {
  const fs::path probe = systemApplications() / kInstallFolder / kAdminProbe;
  std::error_code ec;
  fs::create_directories(probe, ec);
  if (!fs::is_directory(probe, ec)) return false;
  fs::remove(probe, ec);
  return true;
}

void AppDelegate::applicationWillFinishLaunching() {
  if (environment_.silentLaunch) {
    window_.setHidden(true);
    return;
  }
  window_.setStatus(localized("INSTALLATION_START"));
}

void AppDelegate::fail(const std::string& key) {
  window_.setStatus(localized(key), true);
  window_.showCloseButton();
}

bool AppDelegate::clientsAllowInstallation() {
  const bool mayKill = environment_.updateLaunch || environment_.silentLaunch;
  const bool wholeSystem = environment_.root == fs::path("/");
  for (const auto& app : launchservices::LaunchServices::shared().runningApplications()) {
    bool client = false;
    for (const char* name : kClientNames) client = client || app.localizedName == name;
    // Under another root only that root's programs belong to this installation.
    if (!client || app.pid <= 0 || (!wholeSystem && !isUnder(app.bundlePath, environment_.root))) continue;
    if (!mayKill) {
      fail("APP_ALREADY_OPEN_INSTALLATION_FAILED");
      return false;
    }
    ::kill(app.pid, SIGKILL);
  }
  return true;
}

bool AppDelegate::removePreviousInstallation(const fs::path& folder, InstallJournal& journal) {
  for (const char* bundle : {kAppBundle, kLegacyBundle}) {
    if (!journal.setAside(folder / bundle)) {
      ::syslog(LOG_ERR, "Velnor Quenth Installer %s", "the previous installation cannot be removed");
      return false;
    }
  }
  return true;
}

void AppDelegate::pointAgentAtDetector(const fs::path& agent) {
  auto list = plist::PropertyList::readFile(agent);
  if (!list) return;
  plist::PropertyList* arguments = list->find(kProgramArguments);
  if (arguments == nullptr || !arguments->isArray()) return;
  const fs::path detector = applicationsFolder() / kInstallFolder / kAppBundle / kDetectorInBundle;
  if (arguments->items().empty()) {
    arguments->items().push_back(plist::PropertyList::string(detector.string()));
  } else {
    arguments->items()[0] = plist::PropertyList::string(detector.string());
  }
  list->writeFileAtomically(agent);
}

void AppDelegate::installConfiguration(const fs::path& installFolder, const fs::path& app, InstallJournal& journal) {
  const fs::path installed = installFolder / kConfigFile;
  if (!journal.setAside(installed)) return;
  // Read only from a file of the bundle itself: a link could name any file on the machine.
  const fs::path inBundle = fs::path("Contents") / "Resources" / kConfigFile;
  if (!isPlainFile(app, inBundle)) return;
  const fs::path bundled = app / inBundle;
  journal.willCreate(installed);
  std::error_code ec;
  fs::copy_file(bundled, installed, ec);
}

void AppDelegate::writeDesktopEntries(const CDesktopIntegration& desktop, const fs::path& installFolder,
                                      InstallJournal& journal) {
  const fs::path entries = desktop.applicationsFolder();
  journal.createFolders(entries);
  for (const char* entry : {CDesktopIntegration::kShellEntry, CDesktopIntegration::kAddinEntry}) {
    if (!journal.setAside(entries / entry)) return;
    journal.willCreate(entries / entry);
  }
  if (auto shell = NSWorkspace::executableOfBundle((installFolder / kAppBundle).string())) desktop.writeShellEntry(*shell);
  const fs::path addin = installFolder / kLegacyBundle;
  if (auto program = NSWorkspace::executableOfBundle(addin.string())) {
    // Read only from a file of the bundle itself, as the configuration is.
    const fs::path inBundle = fs::path("Contents") / "Resources" / CDesktopIntegration::kAddinEntry;
    std::optional<std::string> bundled;
    if (isPlainFile(addin, inBundle)) {
      std::ifstream in(addin / inBundle, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      bundled = text.str();
    }
    desktop.writeAddinEntry(*program, bundled);
  }
}

void AppDelegate::closeAndEnd() {
  window_.close();
  // The update folder the application unpacked this installer into has served its purpose.
  if (environment_.updateLaunch && environment_.updateFolder) {
    std::error_code ec;
    fs::remove_all(*environment_.updateFolder, ec);
  }
  environment_.terminate(installed_ ? kExitInstalled : kExitNotInstalled);
}

void AppDelegate::applicationDidFinishLaunching() {
  window_.setStatus(localized("INSTALLATION_START"));
  window_.setProgress(kStarted);
  window_.setButtonTitles(localized("CLOSE_BUTTON"), localized("RETRY_BUTTON"), localized("EXIT_BUTTON"));

  if (!clientsAllowInstallation()) return;

  // Below the installer's own Resources folder every payload path is checked for links.
  const fs::path& resources = environment_.resources;
  const fs::path payload = fs::path(kPayloadFolder);
  if (!isRealFolder(resources, payload)) {
    if (environment_.errors != nullptr) {
      *environment_.errors << "VelnorQuenthInstaller: no payload to install: " << (resources / payload).string()
                           << " is not a folder (packaging puts the applications there)" << std::endl;
    }
    return fail("INSTALLATION_FAILED");
  }
  const fs::path agentTemplate = payload / kTemplateInPayload;

  // Everything below is undone when the installation fails, so that it leaves the machine as it
  // found it (but for killed clients and the set-up runs).
  InstallJournal journal;
  auto failed = [&] {
    journal.undo();
    fail("INSTALLATION_FAILED");
  };
  auto& launchctl = launchd::Launchctl::shared();
  const fs::path agent = agentPath();
  journal.createFolders(agent.parent_path());
  if (pathExists(agent)) {
    launchctl.unload(agent);
    // Loaded again once the file is back in place (undo runs in reverse).
    journal.onUndo([&launchctl, agent] { launchctl.load(agent); });
    if (!journal.setAside(agent)) return failed();
  }
  const fs::path addinFolder = environment_.home / kAddinFolder;
  // Legacy files that cannot be moved stay where they are, as before.
  for (const char* entry : kLegacyEntries) journal.setAside(addinFolder / entry);
  // The client's cache goes, in its place and in the place it had before.
  journal.setAside(environment_.home / kCacheFolder);
  if (!environment_.clientCache.empty()) journal.setAside(environment_.clientCache);

  journal.willCreateFolders(systemApplications() / kInstallFolder);
  isAdminUser_ = checkAdminUser();
  const fs::path installFolder = applicationsFolder() / kInstallFolder;
  if (!isAdminUser_) journal.createFolders(installFolder);
  if (!removePreviousInstallation(installFolder, journal)) return failed();

  const fs::path app = installFolder / kAppBundle;
  journal.willCreate(app);
  // A partial copy of the application is no installation.
  if (!copyTree(resources, payload / kAppBundle, app)) return failed();
  journal.willCreate(agent);
  const bool agentCopied = isPlainFile(resources, agentTemplate) && copyFile(resources / agentTemplate, agent);
  pointAgentAtDetector(agent);
  // The launch agent's Linux side: the detector starts at login.
  const CDesktopIntegration desktop(environment_.root, environment_.configFolder(), environment_.dataFolder());
  const fs::path loginStart = environment_.userSystemd ? desktop.unitFile() : desktop.autostartFile();
  journal.createFolders(loginStart.parent_path());
  if (!journal.setAside(loginStart)) return failed();
  journal.willCreate(loginStart);
  desktop.writeLoginStart(applicationsFolder() / kInstallFolder / kAppBundle / kDetectorInBundle,
                          environment_.userSystemd);
  if (agentCopied) {
    launchctl.load(agent);
    journal.onUndo([&launchctl, agent] { launchctl.unload(agent); });
  }
  journal.willCreate(installFolder / kLegacyBundle);
  const bool legacyCopied = copyTree(resources, payload / kLegacyBundle, installFolder / kLegacyBundle);
  if (!agentCopied) {
    launchctl.unload(systemApplications() / kInstallFolder / kAppBundle / "Contents/Resources" / kAgentFile);
    launchctl.unload(agent);
    launchctl.copyWithAdministratorRights(environment_.resources / kAgentFile, agent.parent_path());
  }
  window_.setProgress(kAgentInstalled);

  auto& quarantine = launchd::Quarantine::shared();
  if (legacyCopied) {
    quarantine.removeRecursively(installFolder / kLegacyBundle);
    window_.setProgress(kLegacyCleared);
    runSetup(installFolder / kLegacyBundle);
    window_.setProgress(kLegacySetUp);
  }
  if (!isRealFolder(app) || !legacyCopied) return failed();
  quarantine.removeRecursively(app);
  installConfiguration(installFolder, app, journal);
  writeDesktopEntries(desktop, installFolder, journal);
  if (!environment_.updateLaunch) runSetup(app);

  journal.keep();
  installed_ = true;
  window_.setProgress(kDone);
  window_.setStatus(localized("INSTALLATION_COMPLETE"));
  window_.showCloseButton();
  if (!agentCopied) launchctl.load(agent);

  if (environment_.updateLaunch) {
    std::vector<std::string> arguments{"-updatelaunch", kYes, "-quenthprotolink"};
    // A link that starts like a switch would be read as one by the application.
    const auto& link = environment_.protoLink;
    if (link && !link->empty() && (*link)[0] != '-' && !std::isspace(static_cast<unsigned char>((*link)[0]))) {
      arguments.push_back(*link);
    }
    if (auto executable = NSWorkspace::executableOfBundle(app.string())) {
      NSWorkspace::sharedWorkspace().launchApplicationAtPath(*executable, arguments);
    }
    return closeAndEnd();
  }
  if (environment_.silentLaunch) return closeAndEnd();
}

void AppDelegate::closeButtonClick() { closeAndEnd(); }
void AppDelegate::retryButtonClick() { closeAndEnd(); }
void AppDelegate::exitButtonClick() { closeAndEnd(); }

}  // namespace installer
