// The installer's window as its outlets see it: status text, progress, buttons. The model writes
// each change of what it shows as one line on the standard output ("status: ...", "progress: 30",
// "button: close"), which is all a run without a display (or a test) can follow; with a display
// the GTK window (GtkInstallerWindow) shows it, told of each change.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace installer {

class InstallerWindow {
 public:
  static constexpr int kStatusWindowLevel = 25;
  static constexpr double kErrorFontSize = 13;

  explicit InstallerWindow(std::ostream* out) : out_(out) {}

  void setHidden(bool hidden);
  void setStatus(const std::string& text, bool error = false);
  void setProgress(int percent);
  void showCloseButton();
  void setButtonTitles(const std::string& close, const std::string& retry, const std::string& exit);
  void close();
  // Told after each change; none by default.
  std::function<void()> changed;

  bool hidden() const { return hidden_; }
  bool closed() const { return closed_; }
  const std::string& status() const { return status_; }
  const std::string& closeTitle() const { return closeTitle_; }
  bool statusIsError() const { return error_; }
  int progress() const { return progress_; }
  bool closeButtonShown() const { return closeShown_; }
  int level() const { return level_; }

 private:
  void print(const std::string& line);

  std::ostream* out_;
  bool hidden_ = false;
  bool closed_ = false;
  std::string status_;
  bool statusShown_ = false;
  bool error_ = false;
  int progress_ = 0;
  bool closeShown_ = false;
  int level_ = kStatusWindowLevel;
  std::string closeTitle_ = "Close";
};

}  // namespace installer
