// Launch agents of the user: loading and unloading their property lists, and installing one with
// administrator rights when the user's own copy fails. Where the user's systemd service manager
// runs, loading an agent enables and starts the user unit of its name ("<label>.service", written
// beside it by the installer) and unloading stops and disables it; elsewhere the calls run the
// `launchctl` program found on PATH (none on a stock system: then nothing is loaded and the
// calls report false). Paths go as single arguments, never through a shell.
#pragma once

#include <filesystem>
#include <string>

namespace launchd {

class Launchctl {
 public:
  virtual ~Launchctl() = default;

  static Launchctl& shared();
  // Tests put a double in place; nullptr restores the real one.
  static void setSharedForTesting(Launchctl* launchctl);

  // `systemctl` is on PATH and the user's service manager answers on its socket.
  static bool userSystemdRuns();
  // The user unit that stands for an agent's property list.
  static std::string unitOf(const std::filesystem::path& propertyList);
  // The user's XDG folders: $XDG_CONFIG_HOME and $XDG_DATA_HOME when they name an absolute
  // folder, else ~/.config and ~/.local/share of `home`.
  static std::filesystem::path userConfigFolder(const std::filesystem::path& home);
  static std::filesystem::path userDataFolder(const std::filesystem::path& home);
  // The folder of the user's agent property lists: LaunchAgents in the data folder, as Linux
  // has no ~/Library.
  static std::filesystem::path agentsFolderOf(const std::filesystem::path& dataFolder);
  static std::filesystem::path userAgentsFolder(const std::filesystem::path& home);

  virtual bool load(const std::filesystem::path& propertyList);
  virtual bool unload(const std::filesystem::path& propertyList);
  // Copies `source` into `folder` as an administrator: directly when this process already is
  // one, else through the system's privilege prompt (pkexec).
  virtual bool copyWithAdministratorRights(const std::filesystem::path& source, const std::filesystem::path& folder);
};

}  // namespace launchd
