// The picture of a page's view as the browser process shows it, asked for from the page's
// renderer: the renderer has no image of its window, the browser process draws it.
#pragma once

#include <cstdint>
#include <vector>

// 32-bit pixels, bytes B, G, R, A in memory, rows top to bottom.
struct CefViewSnapshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};

// From any thread of a renderer but its main one: asks the browser process for the view of the
// browser `browser_id` and waits at most `timeout_ms` for it. False when the engine has no view to
// draw (the engine of our own), the browser is gone, or no picture came in time.
bool CefTakeViewSnapshot(int browser_id, CefViewSnapshot& snapshot, int timeout_ms);
