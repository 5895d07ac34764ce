// Without XDG_RUNTIME_DIR (and PULSE_RUNTIME_PATH) libpulse makes a runtime folder of its own in
// the temporary folder ("pulse-" and a random name) and a link to it in the configuration folder
// (pulse/<machine id>-runtime), and leaves both behind when the process ends. watchFromHere(),
// called before the process's first connection, notes what is there; when the process ends,
// what libpulse made since and left empty goes again (the link, its folder, and the
// configuration folders made for it).
#pragma once

class CPulseRuntimeFolder {
 public:
  // Once per process; later calls do nothing.
  static void watchFromHere();
  // What the process's exit runs; a process forked from the watching one removes nothing.
  static void removeWhatWasMade();
};
