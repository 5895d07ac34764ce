#pragma once

// Reads ABC files back: into an AbcBuilder entry by entry (duplicates and all), and into
// listings the assembler turns into the same file. Every read is bounded: the input is outside
// input and may be cut or lie anywhere.

#include "zsc/abc/AbcBuilder.h"

#include <cstdint>
#include <string>

// Fills an empty builder with the file's pools and records as written. Returns "" or what
// stopped the reading ("offset N: ..."); what was read until then stays in the builder.
std::string readAbc(const uint8_t* data, size_t size, AbcBuilder& builder);

// The listing of a builder's pools and records.
std::string listAbc(const AbcBuilder& abc);

// The listing of a file: what could be read, then "; error: ..." when the reading stopped, and
// a note when the file's bytes are not the ones the listing assembles into.
std::string disassemble(const uint8_t* data, size_t size);
