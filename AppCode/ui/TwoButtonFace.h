// The builder of the small faces: a rounded box holding two image buttons side by side.
#pragma once

#include "ui/MacImageButton.h"

#include <memory>
#include <string>

struct TwoButtonFace {
  // Buttons `firstId` and `secondId`, `firstWidth` and `secondWidth` points wide, woken.
  TwoButtonFace(const std::string& firstId, double firstWidth, const std::string& secondId, double secondWidth);
  std::unique_ptr<NSView> view, boxView;
  std::unique_ptr<MacImageButton> first, second;
};
