// What one installation changed, so that a failed one can be undone: paths it set aside (moved
// into a hidden folder beside them, deleted once the installation is done, put back when it is
// undone), paths and folders it created, and other steps to reverse (a launch agent to reload).
// Undoing runs in the reverse order of the changes.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace installer {

class InstallJournal {
 public:
  InstallJournal() = default;
  // Neither kept nor undone by then: undone.
  ~InstallJournal();
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;

  // Moves `path` aside when it is there (a link as the link itself); false when it is there and
  // cannot be moved.
  bool setAside(const std::filesystem::path& path);
  // `path` is about to be made: whatever is there when the installation is undone is deleted.
  void willCreate(const std::filesystem::path& path);
  // Creates the folder with its missing parents; the parents it made go again when undone (if
  // empty by then).
  bool createFolders(const std::filesystem::path& folder);
  // Records the missing parents of `folder` (and the folder) without creating them: another step
  // will.
  void willCreateFolders(const std::filesystem::path& folder);
  // A step of its own to reverse.
  void onUndo(std::function<void()> undo);

  // The installation stands: deletes what was set aside.
  void keep();
  // Puts everything back as it was.
  void undo();

 private:
  std::filesystem::path asideFolderFor(const std::filesystem::path& parent);

  std::vector<std::function<void()>> undoSteps_;
  // Hidden folder of the set-aside paths, per parent folder.
  std::map<std::filesystem::path, std::filesystem::path> asideFolders_;
  bool finished_ = false;
};

}  // namespace installer
