// Launch agents of the user: loading and unloading their property lists, and installing one with
// administrator rights when the user's own copy fails. On Linux the calls run the `launchctl`
// program found on PATH (none on a stock system: then nothing is loaded and the calls report
// false); paths go as single arguments, never through a shell.
#pragma once

#include <filesystem>

namespace launchd {

class Launchctl {
 public:
  virtual ~Launchctl() = default;

  static Launchctl& shared();
  // Tests put a double in place; nullptr restores the real one.
  static void setSharedForTesting(Launchctl* launchctl);

  virtual bool load(const std::filesystem::path& propertyList);
  virtual bool unload(const std::filesystem::path& propertyList);
  // Copies `source` into `folder` as an administrator: directly when this process already is
  // one, else through the system's privilege prompt (pkexec).
  virtual bool copyWithAdministratorRights(const std::filesystem::path& source, const std::filesystem::path& folder);
};

}  // namespace launchd
