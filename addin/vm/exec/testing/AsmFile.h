#pragma once
// Assembler text to ABC bytes. Kept in a file of its own: the tools' ABC writer has a class
// named like the verifier's code writer, and no test file sees both.

#include <cstdint>
#include <string>
#include <vector>

// Throws std::runtime_error with the assembler's message.
std::vector<uint8_t> assembleText(const std::string& text);
