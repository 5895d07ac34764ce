// The selection dialog's tab view: tabs by identifier, one of them selected, shown as a row of
// tabs from the left that the pointer switches. The delegate is asked before the user's choice
// takes effect; removing a tab leaves the others.
#pragma once

#include "mac/NSWindow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ShareTabView : public NSView {
 public:
  explicit ShareTabView(const NSRect& frame);
  ~ShareTabView() override;

  void addTabViewItem(const std::string& identifier, const std::string& label);
  void removeTabViewItem(const std::string& identifier);
  bool hasTabViewItem(const std::string& identifier) const;
  std::vector<std::string> identifiers() const;
  // Selects the tab without asking the delegate; false for an unknown identifier.
  bool selectTabViewItemWithIdentifier(const std::string& identifier);
  const std::string& selectedIdentifier() const { return selected_; }
  // What the user does: the delegate is asked, then the tab is selected when it agrees.
  void clickTab(const std::string& identifier);
  // The tab's view (what the pointer clicks); none for an unknown identifier.
  NSView* tabViewItemView(const std::string& identifier) const;

  std::function<bool(const std::string& identifier)> shouldSelectTabViewItem;

  // A tab's size; the row starts at the view's left edge, its bottom on the view's bottom.
  static constexpr double kTabWidth = 130;
  static constexpr double kTabHeight = 30;
  // The line under the row.
  void drawRect(NSGraphicsContext& context) override;

 private:
  class CTab;
  void layOutTabs();
  void select(const std::string& identifier);

  std::vector<std::unique_ptr<CTab>> tabs_;
  std::string selected_;
};
