#pragma once

// Readers of the native generator's text inputs. Each is outside input: every field is checked
// and a bad line is reported as "file:line: error: message", the form compilers use.
//   the natives manifest the script compiler writes (format in "zsc/codegen/NativeManifest.h");
//   classes.txt (read by readClassPins, "zsc/driver/ClassPins.h");
//   natives.map: "<class> <member> <method|getter|setter|static> <C++ function>" a line, the
//     natives that built code implements (the others get stubs); "<class> - class <C++ creator>",
//     a native class that built code implements, whose class row gets the creator and the sizes of
//     the C++ types its `cls` and `instance` metadata name; "include <header>", a header the
//     generated source includes for those types and creators.
// Blank lines and lines starting with '#' are skipped in all three.

#include "zsc/codegen/NativeManifest.h"
#include "zsc/driver/ClassPins.h"  // readClassPins, shared with the compiler

#include <cstdint>
#include <string>
#include <vector>

struct ImplementedNative {
    std::string cls;         // empty for an include line
    std::string member;      // "-" for a class line
    std::string memberKind;  // method, getter, setter, static; class or include
    std::string function;    // the C++ function, the class's creator, or the header
    uint32_t line = 0;
};

// Each returns false with `error` set at the first bad line; `out` then holds the lines before it.
// `lines`, when given, receives the line of each row read.
bool readNativeManifest(const std::string& text, const std::string& file, std::vector<NativeRow>& out,
                        std::string& error, std::vector<uint32_t>* lines = nullptr);
bool readImplementedNatives(const std::string& text, const std::string& file, std::vector<ImplementedNative>& out,
                            std::string& error);
