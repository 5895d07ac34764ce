// The recorder's window image from our headless window model: the window's view tree drawn by
// the toolkit. No window (or a closed one) gives no image.
#pragma once

#include "mac/NSWindow.h"
#include "offline_recorder/RecorderSources.h"

#include <functional>

class CWindowModelSource : public IRecorderWindowSource {
 public:
  // `window` is asked for on every capture, so that the meeting window may change.
  explicit CWindowModelSource(std::function<NSWindow*()> window) : window_(std::move(window)) {}
  bool captureWindow(TRecorderImage& image) override;

 private:
  std::function<NSWindow*()> window_;
};
