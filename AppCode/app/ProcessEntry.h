// The program's entry as every engine process: selects the process type, creates the application
// object where one is needed, starts the renderer side of the logger and runs the engine's process
// executor; in the browser process it goes on with the browser-process start.
#pragma once

#include "app_base/ProcessType.h"

int QuenthProcessEntry(int argc, char** argv);

// What the browser process and a renderer set up before their application object exists: the
// logger's process side and the media, screen-share and remote-control services.
void QuenthInstallProcessServices(TProcessType type, int browserPid);
