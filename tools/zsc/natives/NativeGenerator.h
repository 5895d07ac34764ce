#pragma once

// Makes the C++ side of a builtin library from its ABC file, its natives manifest, its pinned
// class ids and the list of natives that built code implements: a header with the class-id
// constants (checked against the pins by static_assert), the declarations of the implemented
// natives and of the tables; and a source with one thunk pair per native method (a stub raising
// an internal error for a native nobody implements), the native-method rows, the per-index
// method table and the class rows of a `NativeLibrary`. The output depends on the inputs only.

#include "zsc/natives/NativeInputs.h"

#include <cstdint>
#include <string>
#include <vector>

struct NativeGeneratorInput {
    std::string name;           // C++ namespace of the generated names
    std::string abcSymbol;      // symbol of the embedded ABC bytes (zsc_embed_abc), "" for none
    std::string headerInclude;  // how the source includes the header ("natlib/Natives.h")
    std::string abcFile;
    std::vector<uint8_t> abc;
    std::string manifestFile;
    std::vector<NativeRow> manifest;
    std::vector<uint32_t> manifestLines;  // line of each manifest row, for messages
    std::string pinsFile;
    std::vector<ClassPin> pins;
    std::string implementedFile;
    std::vector<ImplementedNative> implemented;
};

struct NativeGeneratorOutput {
    std::string header;
    std::string source;
    uint32_t nativeCount = 0;
    uint32_t stubCount = 0;
};

// False with `error` ("file:line: error: ...") when the inputs disagree.
bool generateNatives(const NativeGeneratorInput& in, NativeGeneratorOutput& out, std::string& error);
