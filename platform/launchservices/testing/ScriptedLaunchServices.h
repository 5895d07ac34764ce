// A Launch Services double whose answers a test sets up: applications by name, information
// values by bundle and key, running applications, document handlers, item kinds and resources.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "launchservices/LaunchServices.h"

namespace launchservices {

class ScriptedLaunchServices : public LaunchServices {
 public:
  ScriptedLaunchServices() { setSharedForTesting(this); }
  ~ScriptedLaunchServices() override { setSharedForTesting(nullptr); }

  std::optional<std::string> fullPathForApplication(const std::string& name) override;
  std::optional<std::string> infoValue(const std::string& bundlePath, const std::string& key) override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<std::string> defaultApplicationForDocument(const std::string& documentPath) override;
  std::vector<std::string> applicationsForDocument(const std::string& documentPath) override;
  std::optional<ItemInfo> itemInfo(const std::string& path) override;
  std::optional<std::string> resource(const std::string& path, std::uint32_t type, int id) override;

  // Documents are matched by their extension (".ppt").
  std::map<std::string, std::string> applications;                  // name -> path
  std::map<std::pair<std::string, std::string>, std::string> info;  // (bundle, key) -> value
  std::vector<RunningApplication> running;
  std::map<std::string, std::string> defaultHandlers;               // extension -> application
  std::map<std::string, std::vector<std::string>> handlers;         // extension -> applications
  std::map<std::string, ItemInfo> items;
  std::map<std::tuple<std::string, std::uint32_t, int>, std::string> resources;

  // Runs of runningApplications() so far.
  int runningQueries() const;

 private:
  mutable std::mutex mutex_;
  int runningQueries_ = 0;
};

}  // namespace launchservices
