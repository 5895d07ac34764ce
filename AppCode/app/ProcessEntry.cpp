#include "app/ProcessEntry.h"

#include "app/BrowserProcess.h"
#include "app/QuenthApp.h"
#include "app_base/Logger.h"
#include "app_base/PlatformConfig.h"
#include "app_services/CefHelper.h"
#include "media_audio/MediaAudioServices.h"
#include "media_system_audio/ScreenAudioCapture.h"
#include "screen_control/ScreenRemoteControl.h"
#include "screen_dialog/ScreenShareDialogPresenter.h"

#include "include/cef_app.h"
#include "include/wrapper/cef_library_loader.h"

#include <unistd.h>

void QuenthInstallProcessServices(TProcessType type, int browserPid) {
  CLogger::setProcessType(type);
  if (type != kProcessTypeBrowser) CPlatformConfig::setReportsCfgErrors(false);
  if (type == kProcessTypeRenderer) CLogger::initLogging(browserPid);
  if (type == kProcessTypeBrowser || type == kProcessTypeRenderer) {
    // Page audio plays in the browser process, meeting audio and the microphone in the renderer.
    installMediaAudioServices();
    // The screen share's selection dialog (browser process), remote control and system sound.
    ScreenShareDialogPresenter::install();
    CScreenRemoteControl::install();
    CScreenAudioCapture::install();
  }
}

int QuenthProcessEntry(int argc, char** argv) {
  CefScopedLibraryLoader libraryLoader;
  if (!libraryLoader.LoadInHelper()) return 1;

  CefMainArgs mainArgs(argc, argv);
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
  commandLine->InitFromArgv(argc, argv);

  TProcessType type = CefHelper::GetProcessType(commandLine);
  QuenthInstallProcessServices(type, static_cast<int>(getppid()));

  CefRefPtr<CQuenthApp> app;
  if (type == kProcessTypeBrowser || type == kProcessTypeRenderer) app = CQuenthApp::createQuenthApp(type);

  int rc = CefExecuteProcess(mainArgs, app.get(), nullptr);
  if (rc < 0) {
    // Not a sub-process: this is the browser process.
    rc = type == kProcessTypeBrowser ? CBrowserProcess::run(app, mainArgs, commandLine) : 0;
  } else {
    CLogger::deInitLogging();
  }
  app = nullptr;
  commandLine = nullptr;
  return rc;
}
