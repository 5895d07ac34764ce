#pragma once

// Writes a build output only when its bytes differ from what the file holds, so that the build
// sees no change when the compiler made the same file again. The new bytes go to a temporary
// file beside it, renamed over it once complete.

#include <cstdint>
#include <string>
#include <vector>

// False with `error` set when the file could not be written.
bool writeIfChanged(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
