// Wall-clock time of a peer program run to its end, for benchmarks that time a command-line peer
// beside our code.
#pragma once

#include <string>
#include <vector>

namespace benchreport {

// Seconds the command (an argument vector, no shell) took to exit with status 0, or a negative
// number when it could not start or failed.
double secondsToRun(const std::vector<std::string>& arguments);

}  // namespace benchreport
