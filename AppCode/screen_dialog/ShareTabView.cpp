#include "screen_dialog/ShareTabView.h"

#include <algorithm>

void ShareTabView::addTabViewItem(const std::string& identifier, const std::string& label) {
  if (!hasTabViewItem(identifier)) tabs_.push_back({identifier, label});
  if (selected_.empty()) selected_ = identifier;
}

void ShareTabView::removeTabViewItem(const std::string& identifier) {
  std::erase_if(tabs_, [&](const TTab& tab) { return tab.identifier == identifier; });
  if (selected_ == identifier) selected_ = tabs_.empty() ? std::string() : tabs_.front().identifier;
}

bool ShareTabView::hasTabViewItem(const std::string& identifier) const {
  return std::any_of(tabs_.begin(), tabs_.end(), [&](const TTab& tab) { return tab.identifier == identifier; });
}

std::vector<std::string> ShareTabView::identifiers() const {
  std::vector<std::string> out;
  for (const auto& tab : tabs_) out.push_back(tab.identifier);
  return out;
}

bool ShareTabView::selectTabViewItemWithIdentifier(const std::string& identifier) {
  if (!hasTabViewItem(identifier)) return false;
  selected_ = identifier;
  return true;
}

void ShareTabView::clickTab(const std::string& identifier) {
  if (!hasTabViewItem(identifier) || identifier == selected_) return;
  if (shouldSelectTabViewItem && !shouldSelectTabViewItem(identifier)) return;
  selected_ = identifier;
}
