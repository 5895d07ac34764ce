// The main application bundle: where the executable lives and where its resources are.
// Layout as on macOS: <name>.app/Contents/MacOS/<executable> and <name>.app/Contents/Resources.
#pragma once

#include <optional>
#include <string>

class NSBundle {
 public:
  static NSBundle& mainBundle();

  // Absolute path of the running executable.
  std::string executablePath() const;
  // The enclosing "<name>.app" folder, or the executable's folder when it is not inside a bundle.
  std::string bundlePath() const;
  // <bundle>/Contents/Resources.
  std::string resourcePath() const;
  // A regular file of that name (plus "." and the type when given) directly in the resource folder.
  // Names with a path separator are refused so a lookup never leaves the folder.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& type = {}) const;

  // Tests run from a build folder; they point the bundle at a fake executable path.
  static void overrideExecutablePathForTesting(const std::string& path);
  // A process whose program is not the bundle's (the browser engine's web process, which loads
  // the application's half) names the bundle's program.
  static void setExecutablePath(const std::string& path);
};
