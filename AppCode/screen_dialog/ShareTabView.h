// The selection dialog's tab view: tabs by identifier, one of them selected. The delegate is
// asked before the user's choice takes effect; removing a tab leaves the others.
#pragma once

#include "mac/NSWindow.h"

#include <functional>
#include <string>
#include <vector>

class ShareTabView : public NSView {
 public:
  using NSView::NSView;

  void addTabViewItem(const std::string& identifier, const std::string& label);
  void removeTabViewItem(const std::string& identifier);
  bool hasTabViewItem(const std::string& identifier) const;
  std::vector<std::string> identifiers() const;
  // Selects the tab without asking the delegate; false for an unknown identifier.
  bool selectTabViewItemWithIdentifier(const std::string& identifier);
  const std::string& selectedIdentifier() const { return selected_; }
  // What the user does: the delegate is asked, then the tab is selected when it agrees.
  void clickTab(const std::string& identifier);

  std::function<bool(const std::string& identifier)> shouldSelectTabViewItem;

 private:
  struct TTab {
    std::string identifier;
    std::string label;
  };
  std::vector<TTab> tabs_;
  std::string selected_;
};
