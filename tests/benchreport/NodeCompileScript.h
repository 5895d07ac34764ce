// A script for `node --no-lazy` that times Node compiling JavaScript sources eagerly (every
// function compiled, nothing run), for benchmarks that set our compile time beside Node's.
#pragma once

#include <string>
#include <vector>

namespace benchreport {

// The command the script runs under.
inline constexpr const char* kNodeCompileCommand = "/usr/bin/node --no-lazy";

// One untimed pass, then `runs` timed ones over all `sources` with `vm.Script`, each source under
// a new name and with a new last line so that Node's compilation cache never answers; prints the
// median nanoseconds of one pass.
std::string nodeCompileScript(const std::vector<std::string>& sources, int runs);

// The text as a JavaScript string literal.
std::string javaScriptStringLiteral(const std::string& text);

}  // namespace benchreport
