// Writes a drawn window image as <name>.png into the build tree's folder of drawn images, for a
// look; the path is printed. The source tree never receives one.
#pragma once

#include "appkit/NSWindowRenderer.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

inline void writeDrawnImage(const NSBitmap& image, const std::string& name) {
  const std::filesystem::path folder = QUENTH_DRAWN_IMAGES_DIR;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string path = (folder / (name + ".png")).string();
  if (image.writePng(path)) std::printf("drawn: %s\n", path.c_str());
}
