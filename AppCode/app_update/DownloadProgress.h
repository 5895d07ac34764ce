// The sink of the installer download: progress, completion and the page's cancellation request.
#pragma once

#include <cstdint>
#include <string_view>

class IDownloadProgress {
 public:
  virtual ~IDownloadProgress() = default;
  virtual void setDownloadSize(uint64_t size) = 0;
  virtual void setProgress(double fraction, std::wstring_view text, double rate, long long milliseconds) = 0;
  virtual void Complete(std::wstring_view text) = 0;
  virtual bool needCancellation() const = 0;
  virtual void setNeedCancellation() = 0;
};
