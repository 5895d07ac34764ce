// What the desktop needs of an installation on Linux: the detector started at login (a systemd
// user unit where the user's service manager runs, else an XDG autostart entry) and the
// programs' desktop entries where the desktop looks for them, each pointing at the installed
// program. The files go to the user's XDG folders ($XDG_CONFIG_HOME/autostart,
// $XDG_CONFIG_HOME/systemd/user, $XDG_DATA_HOME/applications), moved below the installer's
// root as the launch agent's are.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace installer {

class CDesktopIntegration {
 public:
  static constexpr const char* kDetectorUnit = "com.velnor.quenthDetector.service";
  static constexpr const char* kDetectorAutostart = "com.velnor.quenthDetector.desktop";
  static constexpr const char* kShellEntry = "velnorquenth.desktop";
  static constexpr const char* kAddinEntry = "velnorquenthaddin.desktop";

  CDesktopIntegration(std::filesystem::path root, std::filesystem::path configFolder, std::filesystem::path dataFolder)
      : root_(std::move(root)), config_(std::move(configFolder)), data_(std::move(dataFolder)) {}

  // An absolute path of the machine as the installation under `root` has it.
  static std::filesystem::path belowRoot(const std::filesystem::path& root, const std::filesystem::path& path);

  // Where each file goes.
  std::filesystem::path unitFile() const;
  std::filesystem::path autostartFile() const;
  std::filesystem::path applicationsFolder() const;

  // The unit (systemd) or the autostart entry (XDG) that starts the detector at login; false when
  // it cannot be written.
  bool writeLoginStart(const std::filesystem::path& detector, bool userSystemd) const;
  // The shell's entry, and the add-in's: its bundled entry (`bundledEntry`, when there is one)
  // with Exec pointing at the installed program, else one of our own.
  bool writeShellEntry(const std::filesystem::path& program) const;
  bool writeAddinEntry(const std::filesystem::path& program, const std::optional<std::string>& bundledEntry) const;

  // The texts, for tests.
  static std::string unitText(const std::filesystem::path& detector);
  static std::string autostartText(const std::filesystem::path& detector);
  // A path as one argument of a desktop entry's Exec key, and of a unit's ExecStart.
  static std::string execArgument(const std::string& path);
  static std::string unitArgument(const std::string& path);

 private:
  std::filesystem::path root_;
  std::filesystem::path config_;
  std::filesystem::path data_;
};

}  // namespace installer
