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
  // The download's folder is deleted unless the installer started from it.
  bool startDownloadingURL(const std::string& url);
  // The folder of the last download (where the installer was unpacked).
  const std::filesystem::path& folder() const { return folder_; }

  int64_t expectedBytes = 0;
  int64_t receivedData = 0;
  IDownloadProgress* progress;

 private:
  bool finish();
  std::filesystem::path folder_;
};
