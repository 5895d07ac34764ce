#include "screen_dialog/ShareTabView.h"

#include "appkit/NSGraphicsContext.h"

#include <algorithm>

namespace {
constexpr NSColor kSelectedFill{0.149, 0.502, 0.922, 1};
constexpr NSColor kSelectedText{1, 1, 1, 1};
constexpr NSColor kFill{0.88, 0.88, 0.90, 1};
constexpr NSColor kText{0.15, 0.15, 0.15, 1};
constexpr NSColor kLine{0.70, 0.70, 0.72, 1};
constexpr double kRadius = 6;
constexpr double kGap = 2;
constexpr double kFontSize = 13;
}  // namespace

// One tab: its label, drawn filled while selected; a click asks the tab view to switch.
class ShareTabView::CTab : public NSView {
 public:
  CTab(ShareTabView& owner, std::string identifier, std::string label)
      : NSView(NSRect{}), owner_(owner), identifier(std::move(identifier)), label(std::move(label)) {}
  void drawRect(NSGraphicsContext& context) override {
    const bool selected = owner_.selectedIdentifier() == identifier;
    context.fillRoundedRect(bounds(), kRadius, selected ? kSelectedFill : kFill);
    context.drawText(label, bounds(), NSFontSpec{.size = kFontSize}, selected ? kSelectedText : kText, NSTextAlignment::center);
  }
  void mouseDown() override { owner_.clickTab(identifier); }

  ShareTabView& owner_;
  const std::string identifier;
  const std::string label;
};

ShareTabView::ShareTabView(const NSRect& frame) : NSView(frame) {}
ShareTabView::~ShareTabView() = default;

void ShareTabView::layOutTabs() {
  double x = 0;
  for (const auto& tab : tabs_) {
    tab->setFrame(NSRect{x, 0, kTabWidth, kTabHeight});
    x += kTabWidth + kGap;
  }
}

void ShareTabView::drawRect(NSGraphicsContext& context) {
  context.fillRect(NSRect{0, 0, bounds().width, 1}, kLine);
}

void ShareTabView::addTabViewItem(const std::string& identifier, const std::string& label) {
  if (!hasTabViewItem(identifier)) {
    tabs_.push_back(std::make_unique<CTab>(*this, identifier, label));
    addSubview(tabs_.back().get());
    layOutTabs();
  }
  if (selected_.empty()) select(identifier);
}

void ShareTabView::removeTabViewItem(const std::string& identifier) {
  std::erase_if(tabs_, [&](const auto& tab) { return tab->identifier == identifier; });
  layOutTabs();
  if (selected_ == identifier) select(tabs_.empty() ? std::string() : tabs_.front()->identifier);
}

bool ShareTabView::hasTabViewItem(const std::string& identifier) const { return tabViewItemView(identifier) != nullptr; }

NSView* ShareTabView::tabViewItemView(const std::string& identifier) const {
  auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->identifier == identifier; });
  return it == tabs_.end() ? nullptr : it->get();
}

std::vector<std::string> ShareTabView::identifiers() const {
  std::vector<std::string> out;
  for (const auto& tab : tabs_) out.push_back(tab->identifier);
  return out;
}

void ShareTabView::select(const std::string& identifier) {
  selected_ = identifier;
  setNeedsDisplay();
}

bool ShareTabView::selectTabViewItemWithIdentifier(const std::string& identifier) {
  if (!hasTabViewItem(identifier)) return false;
  select(identifier);
  return true;
}

void ShareTabView::clickTab(const std::string& identifier) {
  if (!hasTabViewItem(identifier) || identifier == selected_) return;
  if (shouldSelectTabViewItem && !shouldSelectTabViewItem(identifier)) return;
  select(identifier);
}
