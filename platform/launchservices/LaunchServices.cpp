#include "launchservices/LaunchServices.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "plist/PropertyList.h"

namespace fs = std::filesystem;

namespace launchservices {

namespace {

std::atomic<LaunchServices*> g_testServices{nullptr};

constexpr const char* kBundleMarker = ".app/Contents/MacOS/";
constexpr const char* kPresentationName = "LibreOffice Impress";

std::vector<fs::path> applicationFolders() {
  std::vector<fs::path> folders;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back(fs::path(home) / "Applications");
  }
  folders.emplace_back("/Applications");
  return folders;
}

// The LibreOffice installation folder (the parent of "program/soffice"), found through PATH.
std::optional<std::string> presentationApplication() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string folders = path;
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    fs::path candidate = fs::path(folders.substr(start, end - start)) / "soffice";
    start = end + 1;
    if (candidate.parent_path().empty() || ::access(candidate.c_str(), X_OK) != 0) continue;
    std::error_code ec;
    fs::path real = fs::canonical(candidate, ec);
    if (!ec && real.parent_path().filename() == "program") return real.parent_path().parent_path().string();
  }
  return std::nullopt;
}

bool isPresentationDocument(const std::string& documentPath) {
  const std::string extension = fs::path(documentPath).extension().string();
  return extension == ".ppt" || extension == ".pptx";
}

std::optional<std::string> bundleOfExecutable(const std::string& executable) {
  const std::size_t at = executable.rfind(kBundleMarker);
  if (at == std::string::npos) return std::nullopt;
  return executable.substr(0, at + 4);
}

}  // namespace

LaunchServices& LaunchServices::shared() {
  static LaunchServices real;
  LaunchServices* test = g_testServices.load();
  return test != nullptr ? *test : real;
}

void LaunchServices::setSharedForTesting(LaunchServices* services) { g_testServices = services; }

std::optional<std::string> LaunchServices::fullPathForApplication(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::error_code ec;
  for (const fs::path& folder : applicationFolders()) {
    if (fs::is_directory(folder / name, ec)) return (folder / name).string();
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.is_directory(ec) && fs::is_directory(entry.path() / name, ec)) return (entry.path() / name).string();
    }
  }
  return std::nullopt;
}

std::optional<std::string> LaunchServices::infoValue(const std::string& bundlePath, const std::string& key) {
  if (auto office = presentationApplication(); office && *office == bundlePath) {
    if (key == "CFBundleIdentifier") return kPresentationIdentifier;
    if (key == "CFBundleVersion") return kPresentationVersion;
    if (key == "CFBundleName") return kPresentationName;
    return std::nullopt;
  }
  auto info = plist::PropertyList::readFile(fs::path(bundlePath) / "Contents" / "Info.plist");
  if (!info) return std::nullopt;
  return info->stringForKey(key);
}

std::vector<RunningApplication> LaunchServices::runningApplications() {
  std::vector<RunningApplication> running;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pidText = entry.path().filename().string();
    if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    const fs::path executable = fs::read_symlink(entry.path() / "exe", linkError);
    if (linkError) continue;
    auto bundle = bundleOfExecutable(executable.string());
    if (!bundle) continue;
    RunningApplication app;
    app.pid = static_cast<pid_t>(std::stol(pidText));
    app.bundlePath = *bundle;
    app.bundleIdentifier = bundleIdentifier(*bundle).value_or("");
    auto name = infoValue(*bundle, "CFBundleDisplayName");
    if (!name) name = infoValue(*bundle, "CFBundleName");
    app.localizedName = name.value_or(fs::path(*bundle).stem().string());
    running.push_back(std::move(app));
  }
  if (auto office = presentationApplication()) {
    running.push_back({0, *office, kPresentationIdentifier, kPresentationName});
  }
  return running;
}

std::optional<std::string> LaunchServices::defaultApplicationForDocument(const std::string& documentPath) {
  if (!isPresentationDocument(documentPath)) return std::nullopt;
  return presentationApplication();
}

std::vector<std::string> LaunchServices::applicationsForDocument(const std::string& documentPath) {
  auto app = defaultApplicationForDocument(documentPath);
  return app ? std::vector<std::string>{*app} : std::vector<std::string>{};
}

std::optional<ItemInfo> LaunchServices::itemInfo(const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  ItemInfo info;
  if (fs::is_directory(status)) {
    auto office = presentationApplication();
    info.isPackage = (office && *office == path) ||
                     (fs::path(path).extension() == ".app" && fs::is_directory(fs::path(path) / "Contents", ec));
    info.isApplication = info.isPackage;
  } else if (fs::is_regular_file(status)) {
    info.isPlainFile = true;
    info.isApplication = ::access(path.c_str(), X_OK) == 0;
  }
  return info;
}

std::optional<std::string> LaunchServices::resource(const std::string&, std::uint32_t, int) { return std::nullopt; }

}  // namespace launchservices
