#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hbcasm {

// Assembles shader bytecode from its text form (syntax in README.md). False with a message
// "line N: ..." in error when the text is not understood; out then holds nothing useful.
bool AssembleShader(const std::string& text, std::vector<uint8_t>& out, std::string& error);

// The same, throwing std::runtime_error with the message; for tests.
std::vector<uint8_t> AssembleShaderOrThrow(const std::string& text);

}  // namespace hbcasm
