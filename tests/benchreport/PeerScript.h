// Scripts run by a command-line peer (node, duk, mujs) that times its own repetitions after a
// warm-up and prints its figure, for benchmarks that set our figure beside the peer's with the
// peer's start-up left out.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace benchreport {

// A script in a file of its own under the temporary folder, removed with the object.
class CPeerScript {
 public:
  explicit CPeerScript(const std::string& text);
  ~CPeerScript();
  CPeerScript(const CPeerScript&) = delete;
  CPeerScript& operator=(const CPeerScript&) = delete;

  // Empty when the file could not be written.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// True when the command's program (its first word) exists and may be run.
bool peerInstalled(const std::string& command);

// Runs the command (words split at spaces, no shell) with the script's path as its last argument;
// gives what it printed on standard output (standard error is dropped: some peers warn there of
// their flags). False when it could not start or did not exit with status 0.
bool runPeerScript(const std::string& command, const CPeerScript& script, std::string& output);

// A benchmark body: every iteration runs the script once and takes as its time the nanoseconds
// per run that nanosecondsIn finds in the output; the run stops with an error when the peer
// fails or nanosecondsIn gives 0 (no figure, or a wrong result).
void timePeerScript(benchmark::State& state, const std::string& command, const CPeerScript& script,
                    const std::function<double(const std::string&)>& nanosecondsIn);

}  // namespace benchreport
