#pragma once
// The file the body fuzz targets build around their input: four header bytes (max stack, local
// count, max scope depth, flags), three handler bytes when flag 0x04 asks for a handler, then
// the code of the script's initializer. The file around it has a script with an int slot and
// string constants the verifier's rules look at, names with a run-time namespace (multiname 3,
// x) and with a run-time namespace and name (4), and a method with one int parameter for static
// calls.
#include <cstddef>
#include <cstdint>
#include <vector>

// At least four bytes of input.
std::vector<uint8_t> fuzzBodyFile(const uint8_t* data, size_t size);
