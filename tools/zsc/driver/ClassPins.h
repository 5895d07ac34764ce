#pragma once

// classes.txt: "<class index> <class name>" a line, the class ids that native code relies on. A
// dotted name is matched with its package, a plain one by its local name. The compiler checks a
// library against its pins, so that a class moved in the source is refused where it is defined
// instead of shifting every id after it; the native generator checks them again for its tables.

#include "zsc/codegen/ScriptCompiler.h"

#include <cstdint>
#include <string>
#include <vector>

struct ClassPin {
    uint32_t index = 0;
    std::string name;
    uint32_t line = 0;
};

// False with `error` set at the first bad line ("file:line: error: message"); a class or an
// index pinned twice is an error.
bool readClassPins(const std::string& text, const std::string& file, std::vector<ClassPin>& out,
                   std::string& error);

// One diagnostic per broken pin: at the class's definition when the library gives it another
// index, at the pin's line when the library has no such class. Empty when every pin holds.
std::vector<Diagnostic> checkClassPins(const std::vector<CompiledClass>& classes, const std::vector<ClassPin>& pins,
                                       const std::string& pinsFile);
