#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Pixasm assembly text into program bytes, for tests and tools. The syntax is in testing/README.md.
// A line the assembler cannot read throws PixasmSyntaxError naming the line.
class PixasmSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<uint8_t> AssemblePixasm(const std::string& text);

// The byte offset of field bytes of token n (0-based) in a program.
constexpr size_t PixasmTokenOffset(size_t token) { return 7 + 24 * token; }
