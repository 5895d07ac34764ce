#include "screen_dialog/ShareGridView.h"

#include "appkit/NSGraphicsContext.h"

#include <algorithm>

namespace {
constexpr double kThumbnailInset = 8;
constexpr double kLabelHeight = 18;
const NSColor kSelectionColour{0.25, 0.5, 0.95, 1};
const NSColor kLabelColour{0, 0, 0, 1};
}  // namespace

void ShareGridView::setContent(std::vector<TShareItem> items) {
  items_ = std::move(items);
  changeSelection(avoidsEmptySelection && !items_.empty() ? std::vector<size_t>{0} : std::vector<size_t>{});
}

void ShareGridView::removeAllItems() {
  items_.clear();
  changeSelection({});
}

void ShareGridView::clickItem(size_t index, bool extend) {
  if (!selectable || isHidden() || index >= items_.size()) return;
  std::vector<size_t> next{index};
  if (extend && allowsMultipleSelection) {
    next = selection_;
    auto found = std::find(next.begin(), next.end(), index);
    if (found != next.end()) {
      if (next.size() > 1 || !avoidsEmptySelection) next.erase(found);
    } else {
      next.push_back(index);
    }
  }
  changeSelection(std::move(next));
}

void ShareGridView::setSelectionIndexes(std::vector<size_t> indexes) {
  std::erase_if(indexes, [this](size_t i) { return i >= items_.size(); });
  if (!allowsMultipleSelection && indexes.size() > 1) indexes.resize(1);
  if (indexes.empty() && avoidsEmptySelection && !items_.empty()) indexes.push_back(0);
  changeSelection(std::move(indexes));
}

void ShareGridView::changeSelection(std::vector<size_t> indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  if (indexes == selection_) return;
  selection_ = std::move(indexes);
  if (selectionObserver) selectionObserver();
}

void ShareGridView::drawRect(NSGraphicsContext& context) {
  const auto columns = std::max<size_t>(1, static_cast<size_t>(frame().width / kItemWidth));
  for (size_t i = 0; i < items_.size(); ++i) {
    const double x = static_cast<double>(i % columns) * kItemWidth;
    const double y = frame().height - static_cast<double>(i / columns + 1) * kItemHeight;
    const NSRect cell{x, y, kItemWidth, kItemHeight};
    if (std::binary_search(selection_.begin(), selection_.end(), i)) context.fillRect(cell, kSelectionColour);
    const NSRect thumbnail{x + kThumbnailInset, y + kLabelHeight, kItemWidth - 2 * kThumbnailInset,
                           kItemHeight - kLabelHeight - kThumbnailInset};
    if (items_[i].image) context.drawImage(*items_[i].image, thumbnail);
    context.drawText(items_[i].name, NSRect{x, y, kItemWidth, kLabelHeight}, NSFontSpec{}, kLabelColour,
                     NSTextAlignment::center);
  }
}
