// The selection dialog's display pop-up: a list of titles, one selected (or none).
#pragma once

#include "mac/NSWindow.h"

#include <string>
#include <vector>

class SharePopUpButton : public NSView {
 public:
  using NSView::NSView;
  static constexpr int kNoSelection = -1;

  // Puts the title at `index`, adding empty items before it as needed.
  void insertItemWithTitle(const std::string& title, size_t index) {
    if (titles_.size() <= index) titles_.resize(index + 1);
    titles_[index] = title;
  }
  const std::vector<std::string>& itemTitles() const { return titles_; }
  void selectItemAtIndex(int index) {
    selected_ = index >= 0 && static_cast<size_t>(index) < titles_.size() ? index : kNoSelection;
  }
  int indexOfSelectedItem() const { return selected_; }
  bool enabled = true;

 private:
  std::vector<std::string> titles_;
  int selected_ = kNoSelection;
};
