// Kind of engine process the program runs as.
#pragma once

enum TProcessType : int {
  kProcessTypeBrowser = 0,
  kProcessTypeRenderer = 1,
  kProcessTypeOther = 3,
};
