#include "Installer/InstallerWindow.h"

namespace installer {

void InstallerWindow::print(const std::string& line) {
  if (out_ != nullptr && !hidden_) *out_ << line << std::endl;
  if (changed) changed();
}

void InstallerWindow::setHidden(bool hidden) {
  hidden_ = hidden;
  if (changed) changed();
}

void InstallerWindow::setStatus(const std::string& text, bool error) {
  // The window shows the same text on: nothing changes, nothing is written.
  if (text == status_ && error == error_ && statusShown_) return;
  statusShown_ = true;
  status_ = text;
  error_ = error;
  print(std::string(error ? "error: " : "status: ") + text);
}

void InstallerWindow::setProgress(int percent) {
  progress_ = percent;
  print("progress: " + std::to_string(percent));
}

void InstallerWindow::showCloseButton() {
  closeShown_ = true;
  print("button: " + closeTitle_);
}

void InstallerWindow::setButtonTitles(const std::string& close, const std::string&, const std::string&) {
  closeTitle_ = close;
  if (changed) changed();
}

void InstallerWindow::close() {
  closed_ = true;
  if (changed) changed();
}

}  // namespace installer
