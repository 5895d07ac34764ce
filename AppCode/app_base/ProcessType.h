// Kind of engine process the program runs as.
#pragma once

enum TProcessType : int {
  kProcessTypeBrowser = 0,
  kProcessTypeRenderer = 1,
  kProcessTypeOther = 3,
};

// Set in the environment by a browser process that runs on a private display of its own (no
// participant sees it), for the processes it starts: they ask the participant nothing.
inline constexpr const char* kPrivateDisplayEnvironment = "QUENTH_PRIVATE_DISPLAY";
