#include "offline_recorder/WindowModelSource.h"

#include "appkit/NSWindowRenderer.h"

#include <cstring>

bool CWindowModelSource::captureWindow(TRecorderImage& image) {
  NSWindow* window = window_ ? window_() : nullptr;
  if (window == nullptr || window->isClosed()) return false;
  const NSBitmap bitmap = NSWindowRenderer::render(*window);
  image.width = bitmap.width();
  image.height = bitmap.height();
  // Native-endian ARGB words are the bytes B, G, R, A on this machine.
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
  std::memcpy(image.pixels.data(), bitmap.pixels().data(), image.pixels.size());
  return true;
}
