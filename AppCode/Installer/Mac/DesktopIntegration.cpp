#include "Installer/DesktopIntegration.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace installer {
namespace {
constexpr const char* kExecKey = "Exec=";

// Written whole to a private temporary file beside it, then put in place.
bool writeFile(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  fs::path temp = file;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << text) || !out.flush()) return false;
  }
  ::chmod(temp.c_str(), 0644);
  fs::rename(temp, file, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

std::string entryWithExec(const std::string& bundled, const std::string& exec) {
  std::istringstream in(bundled);
  std::string line, out;
  bool replaced = false;
  while (std::getline(in, line)) {
    if (line.rfind(kExecKey, 0) == 0) {
      line = kExecKey + exec;
      replaced = true;
    }
    out += line + "\n";
  }
  if (!replaced) out += std::string(kExecKey) + exec + "\n";
  return out;
}
}  // namespace

fs::path CDesktopIntegration::belowRoot(const fs::path& root, const fs::path& path) {
  if (root == fs::path("/")) return path;
  return root / path.relative_path();
}

fs::path CDesktopIntegration::unitFile() const { return belowRoot(root_, config_ / "systemd/user" / kDetectorUnit); }
fs::path CDesktopIntegration::autostartFile() const { return belowRoot(root_, config_ / "autostart" / kDetectorAutostart); }
fs::path CDesktopIntegration::applicationsFolder() const { return belowRoot(root_, data_ / "applications"); }

std::string CDesktopIntegration::execArgument(const std::string& path) {
  // Quoted; inside the quotes ", `, $ and \ are escaped, and a % is doubled.
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::string CDesktopIntegration::unitArgument(const std::string& path) {
  // Quoted; \ and " escaped, and systemd's specifiers (%) and variables ($) taken literally.
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

std::string CDesktopIntegration::unitText(const fs::path& detector) {
  return "[Unit]\n"
         "Description=Velnor Quenth Detector\n"
         "\n"
         "[Service]\n"
         "ExecStart=" + unitArgument(detector.string()) + "\n"
         "Restart=on-failure\n"
         "\n"
         "[Install]\n"
         "WantedBy=default.target\n";
}

std::string CDesktopIntegration::autostartText(const fs::path& detector) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velnor Quenth Detector\n"
         "Exec=" + execArgument(detector.string()) + "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool CDesktopIntegration::writeLoginStart(const fs::path& detector, bool userSystemd) const {
  if (userSystemd) return writeFile(unitFile(), unitText(detector));
  return writeFile(autostartFile(), autostartText(detector));
}

bool CDesktopIntegration::writeShellEntry(const fs::path& program) const {
  return writeFile(applicationsFolder() / kShellEntry,
                   "[Desktop Entry]\n"
                   "Type=Application\n"
                   "Name=Velnor Quenth\n"
                   "Comment=Meetings in Velnor Quenth\n"
                   "Exec=" + execArgument(program.string()) + "\n"
                   "Terminal=false\n"
                   "Categories=Network;VideoConference;\n");
}

bool CDesktopIntegration::writeAddinEntry(const fs::path& program, const std::optional<std::string>& bundledEntry) const {
  const std::string exec = execArgument(program.string()) + " %u";
  const std::string text = bundledEntry ? entryWithExec(*bundledEntry, exec)
                                        : entryWithExec("[Desktop Entry]\nType=Application\nName=Velnor Quenth Orvane\n"
                                                        "Terminal=false\nNoDisplay=true\n"
                                                        "MimeType=x-scheme-handler/quenthpro;\n",
                                                        exec);
  return writeFile(applicationsFolder() / kAddinEntry, text);
}

}  // namespace installer
