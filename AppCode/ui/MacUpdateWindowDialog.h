// The two update dialog windows (small and detailed) with the controller that embeds their
// content, and the up-to-date notice. The dialogs run modally from loading until they close;
// closing one releases its process-wide reference.
#pragma once

#include "ui/UiServices.h"
#include "ui/UpdateDialogViewController.h"

#include <memory>
#include <string>

// Puts a dialog's content into its container; the detailed one also passes the version on.
class UpdateController : public ExpandUpdateDialogViewControllerDelegate {
 public:
  UpdateController(TUpdateDialogKind kind, NSView* updateView) : kind_(kind), updateView_(updateView) {}
  void awakeFromNib() { goToView(); }
  void goToView();
  void setVersionNumber() override;
  UpdateDialogViewController* updateDialogViewController() const { return controller_.get(); }

 private:
  TUpdateDialogKind kind_;
  NSView* updateView_;
  std::unique_ptr<UpdateDialogViewController> controller_;
};

class MacUpdateWindowDialog : public UpdateWindowDialog, public NSWindowDelegate {
 public:
  explicit MacUpdateWindowDialog(TUpdateDialogKind kind) : kind_(kind) {}
  ~MacUpdateWindowDialog() override;
  void setVersionString(const std::wstring& text) override { versionString_ = text; }
  std::wstring getVersionString() const { return versionString_; }
  void loadWindow() override;
  void close() override;
  void windowWillClose(NSWindow* window) override;
  NSWindow* window() const { return window_.get(); }
  UpdateController* updateController() const { return embedding_.get(); }

 private:
  TUpdateDialogKind kind_;
  std::wstring versionString_;
  std::unique_ptr<NSWindow> window_;
  std::unique_ptr<NSView> container_;
  std::unique_ptr<UpdateController> embedding_;
};

class MacNoUpdateAvailableController : public NoUpdateAvailableController {
 public:
  MacNoUpdateAvailableController();
  ~MacNoUpdateAvailableController() override;
  void showWindow() override;
  void cancel() { window_.close(); }
  NSWindow& window() { return window_; }
  NSTextView& mLabel() { return label_; }
  NSButton& mOKButton() { return ok_; }

 private:
  void awakeFromNib();
  NSWindow window_;
  NSView content_;
  NSTextView label_;
  NSButton ok_;
};
