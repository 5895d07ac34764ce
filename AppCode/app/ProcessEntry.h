// The program's entry as every engine process: selects the process type, creates the application
// object where one is needed, starts the renderer side of the logger and runs the engine's process
// executor; in the browser process it goes on with the browser-process start.
#pragma once

int QuenthProcessEntry(int argc, char** argv);
