#pragma once
// SIGINT and SIGTERM end the program through its ordinary shut-down (the recording stopped and
// converted, the window closed), as a window close does: the handler only writes a byte to a pipe
// whose read end the main run loop watches. A second signal while that runs ends the program at
// once, with the signal's default action.

class ShutdownSignals {
public:
    // Installs the handlers once per process; false when the pipe cannot be made.
    static bool Install();
    // The pipe's read end (readable once a signal came), or -1.
    static int ReadFd();
    // Reads what the handler wrote; true when a signal came.
    static bool Drain();
};
