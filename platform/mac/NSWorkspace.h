// Opening URLs with the user's default handler and launching applications. Every launch passes an
// argument vector to posix_spawn: no shell ever sees a URL or an argument.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class NSWorkspace {
 public:
  virtual ~NSWorkspace() = default;

  static NSWorkspace& sharedWorkspace();
  // Tests replace the workspace with a double; nullptr restores the real one.
  static void setSharedWorkspaceForTesting(NSWorkspace* workspace);

  // Hands the URL to the desktop's opener ("xdg-open <url>"). True when the opener started.
  virtual bool openURL(const std::string& url);
  // Starts the application at `path` (an executable, or a "<name>.app" bundle whose
  // Contents/MacOS holds one) with these arguments. The started process id, or none.
  virtual std::optional<pid_t> launchApplicationAtPath(const std::string& path,
                                                       const std::vector<std::string>& arguments);

  // The executable of a "<name>.app" bundle: the one named after it, else any executable file of
  // Contents/MacOS.
  static std::optional<std::string> executableOfBundle(const std::string& bundlePath);
  // Runs a tool (looked up on PATH without a slash) with these arguments and waits for it: its exit
  // status, or none when it could not start, died of a signal or outlived the time-out (then killed).
  static std::optional<int> runAndWait(const std::vector<std::string>& argv, int timeoutSeconds);

 protected:
  // Spawns `argv[0]` (looked up on PATH when it has no slash) and reaps it in the background.
  static std::optional<pid_t> spawn(const std::vector<std::string>& argv);
};
