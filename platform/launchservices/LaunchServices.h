// Where applications are, what they are, which open a document and which run: the answers the
// workspace and Launch Services give on a Mac.
//
// On Linux an application is a "<name>.app" bundle (Contents/Info.plist, Contents/MacOS/<exe>);
// the registry searches ~/Applications and /Applications and their direct subfolders. A running
// application is a process whose executable lies in a bundle's Contents/MacOS. LibreOffice
// Impress, when installed, is the presentation application: it opens .ppt and .pptx documents and
// answers to PowerPoint's identifier. It converts headless on each request, so it counts as running
// whenever it is installed. Linux files have no resource forks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launchservices {

struct RunningApplication {
  pid_t pid = 0;  // 0 for an application that runs on request
  std::string bundlePath;
  std::string bundleIdentifier;
  std::string localizedName;
};

struct ItemInfo {
  bool isApplication = false;
  bool isPlainFile = false;  // a single-file application
  bool isPackage = false;    // an application bundle
};

class LaunchServices {
 public:
  // What LibreOffice stands in for.
  static constexpr const char* kPresentationIdentifier = "com.microsoft.PowerPoint";
  // PowerPoint 12 is the first release that reads and writes the Open XML presentation format,
  // which is what LibreOffice converts from.
  static constexpr const char* kPresentationVersion = "12.0";

  virtual ~LaunchServices() = default;

  static LaunchServices& shared();
  // Tests put a double in place; nullptr restores the real one.
  static void setSharedForTesting(LaunchServices* services);

  // The path of the application with this bundle name ("Velnor Quenth.app"), wherever it is known.
  virtual std::optional<std::string> fullPathForApplication(const std::string& name);
  // A string value of the bundle's information dictionary (CFBundleIdentifier, CFBundleVersion).
  virtual std::optional<std::string> infoValue(const std::string& bundlePath, const std::string& key);
  std::optional<std::string> bundleIdentifier(const std::string& bundlePath) {
    return infoValue(bundlePath, "CFBundleIdentifier");
  }
  virtual std::vector<RunningApplication> runningApplications();

  virtual std::optional<std::string> defaultApplicationForDocument(const std::string& documentPath);
  virtual std::vector<std::string> applicationsForDocument(const std::string& documentPath);
  virtual std::optional<ItemInfo> itemInfo(const std::string& path);
  // The bytes of a resource of a single-file application's resource fork, by type and id.
  virtual std::optional<std::string> resource(const std::string& path, std::uint32_t type, int id);
};

}  // namespace launchservices
