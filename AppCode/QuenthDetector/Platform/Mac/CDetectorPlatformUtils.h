// The detector's platform operations: where the meeting application is, whether it is installed
// or running, the detector's own resources, and starting an application with a launch link.
// Every operation reports failure as false or an empty result.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace detector {

// Bytes of a bundle resource; null when there is none. Shared so that a copy loaded at start can
// be handed to every connection for the life of the process.
using ResourceBytes = std::shared_ptr<const std::string>;

class CDetectorPlatformUtils {
 public:
  static constexpr const char* kAppBundleName = "Velnor Quenth.app";
  static constexpr const char* kLegacyBundleName = "Velnor Quenth Orvane.app";
  static constexpr const char* kDaemonFolder = "/Contents/Resources/Daemon";
  static constexpr const char* kScheme = "quenthpro:";

  static bool isAppInstalled();
  static bool isAppAlreadyRunning(const std::string& link);
  static ResourceBytes getResourceDetails(const std::string& name, const std::string& type);
  static std::string UrlDecode(const std::string& text);
  static bool launchApp(const std::string& link);
  // The bundle name of the program a launch link starts: the legacy application for a legacy
  // movie, else the application.
  static std::string programForLink(const std::string& link);

  // The bundle of the browser-shell application that holds the detector.
  static std::string applicationBundlePath();
};

// Whether the text holds a control character (C0, DEL or C1) or a line or paragraph separator as
// it stands or after any number of percent decodings: a started program, and whatever it hands an
// address to, may decode it again. Bytes that are not UTF-8 count as Latin-1 characters.
bool holdsControlAtAnyDepth(std::string_view text);
// The same for the text as it stands.
bool holdsControl(std::string_view text);

// The given path with every "/Contents/Resources/Daemon" removed.
std::string getHomeDirectoryForQuenth(const std::string& path);
std::string getHomeDirectoryForQuenthApp(const std::string& path);

// Same as CDetectorPlatformUtils::getResourceDetails, for the process entry.
ResourceBytes getResourceDetails(const std::string& name, const std::string& type);

}  // namespace detector
