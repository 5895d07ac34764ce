// The selection dialog's grid of items with its array controller: the items (name, thumbnail,
// icon), which of them are selected, and whether selecting is possible, of one or of many. A
// change of the selection is told to the observer, as the controller's "selectionIndexes".
#pragma once

#include "appkit/NSImage.h"
#include "mac/NSWindow.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TShareItem {
  std::string name;
  std::shared_ptr<const NSImage> image;  // may be empty
  std::shared_ptr<const NSImage> icon;
};

class ShareGridView : public NSView {
 public:
  using NSView::NSView;

  // Replaces the items; the selection becomes item 0 when empty selections are avoided, else none.
  void setContent(std::vector<TShareItem> items);
  void removeAllItems();
  const std::vector<TShareItem>& items() const { return items_; }

  bool selectable = false;
  bool allowsMultipleSelection = false;
  bool avoidsEmptySelection = true;

  // Sorted indexes of the selected items.
  const std::vector<size_t>& selectionIndexes() const { return selection_; }
  // What the user does: a click selects the item alone; with `extend` (a modifier held) it adds
  // or removes it where several may be chosen. Nothing happens while the grid is not selectable
  // or hidden, or for an index past the items.
  void clickItem(size_t index, bool extend = false);
  void setSelectionIndexes(std::vector<size_t> indexes);

  // Told after every change of the selection.
  std::function<void()> selectionObserver;

  static constexpr double kItemWidth = 160;
  static constexpr double kItemHeight = 120;
  void drawRect(NSGraphicsContext& context) override;

 private:
  void changeSelection(std::vector<size_t> indexes);

  std::vector<TShareItem> items_;
  std::vector<size_t> selection_;
};
