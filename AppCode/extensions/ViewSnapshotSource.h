// The recorder's window image on the browser engine: the picture of the recording page's view,
// which the browser process draws (the renderer has no image of its window).
#pragma once

#include "offline_recorder/RecorderSources.h"

#include <functional>

class CViewSnapshotSource : public IRecorderWindowSource {
 public:
  // How long a capture waits for the browser process's picture before the recording ends.
  static constexpr int kSnapshotTimeoutMs = 5000;

  // `browser` names the browser whose view is recorded, asked on every capture (0: none).
  explicit CViewSnapshotSource(std::function<int()> browser) : browser_(std::move(browser)) {}
  // The recording thread; not the renderer's main thread, which delivers the picture.
  bool captureWindow(TRecorderImage& image) override;

 private:
  std::function<int()> browser_;
};
