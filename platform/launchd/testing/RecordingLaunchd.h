// Doubles of the launch-agent and quarantine services: they record every call in order and
// answer with the results a test scripts.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "launchd/Launchctl.h"
#include "launchd/Quarantine.h"

namespace launchd {

class RecordingLaunchctl : public Launchctl {
 public:
  RecordingLaunchctl() { setSharedForTesting(this); }
  ~RecordingLaunchctl() override { setSharedForTesting(nullptr); }

  bool load(const std::filesystem::path& propertyList) override;
  bool unload(const std::filesystem::path& propertyList) override;
  bool copyWithAdministratorRights(const std::filesystem::path& source, const std::filesystem::path& folder) override;

  // "load <path>", "unload <path>", "admin-copy <source> <folder>".
  std::vector<std::string> calls() const;

  bool result = true;
  // When set, the administrator copy really copies (as a granted prompt would).
  bool copyForReal = true;

 private:
  bool record(std::string call);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class RecordingQuarantine : public Quarantine {
 public:
  RecordingQuarantine() { setSharedForTesting(this); }
  ~RecordingQuarantine() override { setSharedForTesting(nullptr); }

  bool removeRecursively(const std::filesystem::path& path) override;
  std::vector<std::string> paths() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
};

}  // namespace launchd
