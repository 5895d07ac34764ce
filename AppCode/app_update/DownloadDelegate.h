// Downloads the installer archive for the update: into a private temporary folder, with the
// progress shown in the meeting page and the page's cancellation honoured; then unpacks it and
// starts the installer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class IDownloadProgress;

class CDownloadDelegate {
 public:
  explicit CDownloadDelegate(IDownloadProgress* progress) : progress(progress) {}

  // Runs the download to its end on the calling thread. False when it failed, the archive did not
  // unpack into an installer, or the installer did not start; true also when it was cancelled.
  bool startDownloadingURL(const std::string& url);
  // The folder of the last download (the archive and the unpacked installer stay there).
  const std::filesystem::path& folder() const { return folder_; }

  int64_t expectedBytes = 0;
  int64_t receivedData = 0;
  IDownloadProgress* progress;

 private:
  bool finish();
  std::filesystem::path folder_;
};
