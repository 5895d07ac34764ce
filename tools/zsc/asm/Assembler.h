#pragma once

// The line assembler: text in, an ABC file out (through AbcBuilder). One statement a line; ';'
// starts a comment. The syntax is in this folder's README.md.

#include "zsc/abc/AbcBuilder.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

// "line N: what" for the first statement that cannot be assembled.
class AsmError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Assembles `text` into `builder`, which may already hold entries; throws AsmError.
void assembleInto(std::string_view text, AbcBuilder& builder);

// The bytes of `text` assembled into a new builder; throws AsmError.
std::vector<uint8_t> assemble(std::string_view text);
