// The download quarantine mark of files. Linux keeps it as the extended attribute
// "user.com.apple.quarantine" (what archives and copies from a Mac carry along).
#pragma once

#include <filesystem>

namespace launchd {

class Quarantine {
 public:
  static constexpr const char* kAttribute = "user.com.apple.quarantine";

  virtual ~Quarantine() = default;

  static Quarantine& shared();
  static void setSharedForTesting(Quarantine* quarantine);

  // Removes the mark from `path` and everything below it; links are not followed. False when
  // `path` does not exist.
  virtual bool removeRecursively(const std::filesystem::path& path);
};

}  // namespace launchd
