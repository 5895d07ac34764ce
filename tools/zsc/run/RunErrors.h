// What zvmrun says about a failed program: an uncaught error's text with what its id means (the
// VM's own message is "Error #id" alone, as the player shows it), and a cap on compile errors.
#pragma once

#include <cstddef>
#include <string>

namespace zvmrun {

// At most this many compile errors are printed: a file that is no script source (a binary one,
// say) would give one for every few bytes.
inline constexpr std::size_t kMaxCompileErrors = 20;

// What an error id means, in a sentence; empty for ids without one here.
std::string errorMeaning(int id);

// The fault as the world reports it ("run: TypeError #1009: Error #1009 (...)") with the bare
// "Error #id" message replaced by what the id means, where that is known.
std::string explainedFault(const std::string& fault);

}  // namespace zvmrun
