// The installer: stops running clients, removes the previous installation and legacy files,
// copies both applications into "Velnor Quenth" in the Applications folder, installs and loads
// the detector's launch agent, clears the quarantine mark, runs the applications once for their
// set-up and, after an update, starts the application with the meeting link. One pass on the
// calling thread; a pass that fails undoes what it changed.
//
// Every system path lies below the installation root (QUENTH_INSTALL_ROOT, default "/"), so that
// tests install into a folder of their own; the user's folders follow HOME and the XDG folders,
// but for the launch agent and the desktop's files, which under another root go below it too
// (ROOT$XDG_DATA_HOME/LaunchAgents, ROOT$XDG_CONFIG_HOME/autostart): a scratch installation must
// not start a detector for the real home.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "Installer/InstallerWindow.h"
#include "plist/PropertyList.h"

namespace installer {

class InstallJournal;
class CDesktopIntegration;

struct InstallerEnvironment {
  std::filesystem::path root = "/";
  std::filesystem::path home;
  // The user's XDG configuration and data folders ($XDG_CONFIG_HOME, $XDG_DATA_HOME); empty
  // for their defaults below the home (~/.config, ~/.local/share).
  std::filesystem::path configHome;
  std::filesystem::path dataHome;
  std::filesystem::path configFolder() const { return configHome.empty() ? home / ".config" : configHome; }
  std::filesystem::path dataFolder() const { return dataHome.empty() ? home / ".local/share" : dataHome; }
  // The client's cache folder ($XDG_CACHE_HOME/quenth, default ~/.cache/quenth); empty for none.
  std::filesystem::path clientCache;
  // The installer bundle's Resources folder.
  std::filesystem::path resources;
  // Launch arguments, as the user defaults give them.
  bool updateLaunch = false;
  bool silentLaunch = false;
  std::optional<std::string> protoLink;
  // The private folder the application unpacked this installer into after a download; deleted
  // when an update installation ends.
  std::optional<std::filesystem::path> updateFolder;
  // Ends the process; tests record the status instead.
  std::function<void(int)> terminate;
  // Where a reason that the window does not show goes (standard error), or nowhere.
  std::ostream* errors = nullptr;
  // The user's systemd service manager runs: the detector starts at login through a user unit
  // (else through an XDG autostart entry).
  bool userSystemd = false;

  // From the process: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, QUENTH_INSTALL_ROOT, the main bundle, the user
  // defaults and the user's service manager.
  static InstallerEnvironment fromProcess();
};

// What is wrong with the command line ("unknown option -x", "-silentlaunch needs a value"), or
// nothing: the installer takes "-updatelaunch", "-silentlaunch" and "-quenthprotolink", each with
// a value.
std::optional<std::string> argumentError(int argc, const char* const* argv);
inline constexpr const char* kSynopsis =
    "VelnorQuenthInstaller [-silentlaunch YES | -updatelaunch YES [-quenthprotolink LINK]]";

// The launch agent's file in the user's data folder under the installation root.
std::filesystem::path launchAgentFile(const std::filesystem::path& root, const std::filesystem::path& dataFolder);

class AppDelegate {
 public:
  static constexpr const char* kInstallFolder = "Velnor Quenth";
  static constexpr const char* kAppBundle = "Velnor Quenth.app";
  static constexpr const char* kLegacyBundle = "Velnor Quenth Orvane.app";
  static constexpr const char* kAgentFile = "com.velnor.quenthDetector.plist";
  // The process's exit status says whether the application was installed.
  static constexpr int kExitInstalled = 0;
  static constexpr int kExitNotInstalled = 1;
  static constexpr int kExitUsage = 2;

  AppDelegate(InstallerEnvironment environment, InstallerWindow& window);

  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  bool checkAdminUser();
  void closeButtonClick();
  void retryButtonClick();
  void exitButtonClick();

  bool isAdminUser() const { return isAdminUser_; }
  // The chosen Applications folder: the system one for administrators, else the user's.
  std::filesystem::path applicationsFolder() const;

 private:
  std::string localized(const std::string& key) const;
  void fail(const std::string& key);
  bool clientsAllowInstallation();
  bool removePreviousInstallation(const std::filesystem::path& folder, InstallJournal& journal);
  void installConfiguration(const std::filesystem::path& installFolder, const std::filesystem::path& app,
                            InstallJournal& journal);
  void pointAgentAtDetector(const std::filesystem::path& agent);
  void closeAndEnd();

  std::filesystem::path systemApplications() const { return environment_.root / "Applications"; }
  void writeDesktopEntries(const CDesktopIntegration& desktop, const std::filesystem::path& installFolder,
                           InstallJournal& journal);
  std::filesystem::path agentPath() const { return launchAgentFile(environment_.root, environment_.dataFolder()); }

  InstallerEnvironment environment_;
  InstallerWindow& window_;
  std::optional<plist::PropertyList> strings_;
  bool isAdminUser_ = false;
  bool installed_ = false;
};

}  // namespace installer
