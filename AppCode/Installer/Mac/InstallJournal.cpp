#include "Installer/InstallJournal.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace installer {

namespace {

constexpr const char* kAsideFolderPattern = ".VelnorQuenthInstaller-XXXXXX";

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void removeAnything(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace

InstallJournal::~InstallJournal() {
  if (!finished_) undo();
}

fs::path InstallJournal::asideFolderFor(const fs::path& parent) {
  if (auto found = asideFolders_.find(parent); found != asideFolders_.end()) return found->second;
  // Beside the path, so that moving it aside is a rename on the same file system.
  std::string pattern = (parent / kAsideFolderPattern).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  asideFolders_.emplace(parent, pattern);
  return pattern;
}

bool InstallJournal::setAside(const fs::path& path) {
  if (!present(path)) return true;
  const fs::path folder = asideFolderFor(path.parent_path());
  if (folder.empty()) return false;
  const fs::path aside = folder / path.filename();
  std::error_code ec;
  fs::rename(path, aside, ec);
  if (ec) return false;
  onUndo([path, aside] {
    removeAnything(path);
    std::error_code ignored;
    fs::rename(aside, path, ignored);
    fs::remove(aside.parent_path(), ignored);  // once it is empty
  });
  return true;
}

void InstallJournal::willCreate(const fs::path& path) {
  onUndo([path] { removeAnything(path); });
}

void InstallJournal::willCreateFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty() && !present(at); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  // Outermost first, so that undoing (in reverse) removes the innermost first.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    onUndo([created = *it] {
      std::error_code ignored;
      fs::remove(created, ignored);  // only when empty
    });
  }
}

bool InstallJournal::createFolders(const fs::path& folder) {
  willCreateFolders(folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

void InstallJournal::onUndo(std::function<void()> undo) { undoSteps_.push_back(std::move(undo)); }

void InstallJournal::keep() {
  finished_ = true;
  undoSteps_.clear();
  for (const auto& [parent, folder] : asideFolders_) removeAnything(folder);
  asideFolders_.clear();
}

void InstallJournal::undo() {
  finished_ = true;
  for (auto it = undoSteps_.rbegin(); it != undoSteps_.rend(); ++it) (*it)();
  undoSteps_.clear();
  for (const auto& [parent, folder] : asideFolders_) removeAnything(folder);
  asideFolders_.clear();
}

}  // namespace installer
