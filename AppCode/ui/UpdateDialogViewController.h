// The content of the two update dialogs: the small one (update, not now, details) and the
// detailed one, which also shows the version. Main thread only.
#pragma once

#include "appkit/NSButton.h"
#include "appkit/NSEvent.h"
#include "appkit/NSTextView.h"

#include "include/cef_browser.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TUpdateDialogKind { small, detailed };

// The browser that "Update" reports to: the first open one. Installed with the factories.
void setUpdateRequestBrowser(std::function<CefRefPtr<CefBrowser>()> firstBrowser);

class ExpandUpdateDialogViewControllerDelegate {
 public:
  virtual ~ExpandUpdateDialogViewControllerDelegate() = default;
  virtual void setVersionNumber() = 0;
};

class UpdateDialogViewController {
 public:
  UpdateDialogViewController(TUpdateDialogKind kind, ExpandUpdateDialogViewControllerDelegate* delegate);
  ~UpdateDialogViewController();
  NSView* view() { return view_.get(); }
  // Once the view is in its window: texts, accessibility and keyboard order.
  void awakeFromNib();
  void viewDidAppear() { setupTabNavigation(); }

  void updateClicked();
  void dontUpdateClicked(NSButton* sender);
  void cancelWindow(NSButton* sender) { dontUpdateClicked(sender); }
  void expandWindow(NSButton* sender);
  void setVersionLabel(const std::string& version);
  NSButton* findExpandButton() const;
  void setupAccessibility();
  void setupTabNavigation();
  void setupCustomTabNavigation();

  NSTextView *mDialogTitle = nullptr, *mUpdateLabel = nullptr, *mIntroLabel = nullptr, *mUpdateAppLabel = nullptr,
             *mUpdateMacLabel = nullptr, *mUpdateTitle = nullptr, *mVersionLabel = nullptr, *versionNum = nullptr;
  NSButton *mUpdateButton = nullptr, *mNotNowButton = nullptr;

 private:
  void build();
  NSTextView* text(const NSRect& frame);
  NSButton* button(NSView* parent, const NSRect& frame, const std::string& selector, std::function<void(NSButton*)> act);

  TUpdateDialogKind kind_;
  ExpandUpdateDialogViewControllerDelegate* delegate_;
  std::unique_ptr<NSView> view_;
  std::vector<std::unique_ptr<NSView>> owned_;
  NSEvent::MonitorId eventMonitor_ = 0;
};
