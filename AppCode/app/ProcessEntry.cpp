#include "app/ProcessEntry.h"

#include "app/BrowserProcess.h"
#include "app/QuenthApp.h"
#include "app_base/Logger.h"
#include "app_services/CefHelper.h"
#include "audio_base/AudioLog.h"

#include "include/cef_app.h"
#include "include/wrapper/cef_library_loader.h"

#include <unistd.h>

namespace {

// The audio components sit below the application's logger and log through a sink of their own.
void connectAudioLog() {
  CAudioLog::setSink([](TAudioLogLevel level, std::string_view text, bool flush) {
    TLogLevel mapped = kLogDebug;
    switch (level) {
      case TAudioLogLevel::kDebug: mapped = kLogDebug; break;
      case TAudioLogLevel::kInfo: mapped = kLogInfo; break;
      case TAudioLogLevel::kWarning: mapped = kLogWarning; break;
      case TAudioLogLevel::kError: mapped = kLogError; break;
    }
    CLogger::logString(mapped, text, flush);
  });
}

}  // namespace

int QuenthProcessEntry(int argc, char** argv) {
  CefScopedLibraryLoader libraryLoader;
  if (!libraryLoader.LoadInHelper()) return 1;

  CefMainArgs mainArgs(argc, argv);
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
  commandLine->InitFromArgv(argc, argv);

  TProcessType type = CefHelper::GetProcessType(commandLine);
  CLogger::setProcessType(type);
  if (type == kProcessTypeRenderer) CLogger::initLogging(static_cast<int>(getppid()));

  CefRefPtr<CQuenthApp> app;
  if (type == kProcessTypeBrowser || type == kProcessTypeRenderer) {
    connectAudioLog();
    app = CQuenthApp::createQuenthApp(type);
  }

  int rc = CefExecuteProcess(mainArgs, app.get(), nullptr);
  if (rc < 0) {
    // Not a sub-process: this is the browser process.
    rc = type == kProcessTypeBrowser ? CBrowserProcess::run(app, mainArgs, commandLine) : 0;
  } else {
    CLogger::deInitLogging();
  }
  CAudioLog::setSink(nullptr);
  app = nullptr;
  commandLine = nullptr;
  return rc;
}
