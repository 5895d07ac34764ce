#pragma once

// The top-level definitions of the libraries a program runs with, read from their ABC files, so
// that zsc can refuse an import that names nothing.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Adds the public top-level definitions of the ABC file's scripts ("package.Name", "Name" in the
// unnamed package). False with the reason when the bytes are not an ABC file.
bool readLibraryDefinitions(const std::vector<uint8_t>& bytes, std::set<std::string>& out, std::string& error);
