// The application's half in the browser engine's web process, which loads it as a module: the
// renderer's start of QuenthProcessEntry, with the bundle found through the browser's program.
#include "app/ProcessEntry.h"
#include "app/QuenthApp.h"
#include "app_base/Logger.h"
#include "mac/NSBundle.h"

#include "include/cef_command_line.h"
#include "include/wrapper/cef_web_extension.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
// The browser process's id, which names its log queue: the "log_pid" switch it gives its
// renderers, else the parent that started this process.
int browserPid(const CefRefPtr<CefCommandLine>& commandLine) {
  const std::string text = commandLine ? commandLine->GetSwitchValue("log_pid").ToString() : std::string();
  int pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec == std::errc() && end == text.data() + text.size() && pid > 0) return pid;
  return static_cast<int>(getppid());
}
}  // namespace

CefRefPtr<CefApp> CefCreateWebExtensionApp() {
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
  if (commandLine) NSBundle::setExecutablePath(commandLine->GetProgram().ToString());
  QuenthInstallProcessServices(kProcessTypeRenderer, browserPid(commandLine));
  // The web process ends through exit(): the logger's sending thread is joined first.
  std::atexit([] { CLogger::deInitLogging(); });
  return CQuenthApp::createQuenthApp(kProcessTypeRenderer);
}
