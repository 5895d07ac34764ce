#pragma once
// TempDirectory: a private folder (mode 0700) under $TMPDIR or /tmp, removed with everything
// in it when the object goes. Throws std::runtime_error when the folder cannot be made.

#include <filesystem>
#include <string_view>

namespace quenth::testpeers {

class TempDirectory {
 public:
  explicit TempDirectory(std::string_view prefix);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quenth::testpeers
