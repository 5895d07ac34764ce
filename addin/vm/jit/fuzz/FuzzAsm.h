#pragma once
// Assembler text to ABC bytes, in a file of its own: the tools' ABC writer has a class named like
// the verifier's code writer, and no file sees both.
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> assembleText(const std::string& text);
