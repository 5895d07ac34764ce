// A workspace that records launches instead of starting anything; in place while it lives.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "mac/NSWorkspace.h"

namespace detector::testing {

class RecordingWorkspace : public NSWorkspace {
 public:
  RecordingWorkspace() { setSharedWorkspaceForTesting(this); }
  ~RecordingWorkspace() override { setSharedWorkspaceForTesting(nullptr); }
  std::optional<pid_t> launchApplicationAtPath(const std::string& path,
                                               const std::vector<std::string>& arguments) override {
    launches.push_back({path, arguments});
    if (!succeed) return std::nullopt;
    return 1;
  }
  struct Launch {
    std::string path;
    std::vector<std::string> arguments;
    bool operator==(const Launch&) const = default;
  };
  std::vector<Launch> launches;
  bool succeed = true;
};

}  // namespace detector::testing
