#pragma once

// The whole compiler in process: source files parsed, checked and turned into one ABC file with
// a script per file, in the order given (the last one is the file's entry). Nothing is written
// when any file has an error.

#include "zsc/lang/Diagnostics.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct SourceFile {
    std::string name;
    std::string text;
};

// A class or interface of the ABC file, at its class index.
struct CompiledClass {
    std::string name;
    std::string package;  // empty outside a package
    uint32_t index = 0;
    std::string file;
    SourcePos pos;  // of its definition
};

struct CompileResult {
    std::vector<uint8_t> abc;               // empty when there are errors
    std::vector<Diagnostic> diagnostics;    // by file, in source order within a file
    std::string manifest;                   // the natives manifest (NativeManifest.h)
    std::vector<CompiledClass> classes;     // by class index

    bool ok() const { return diagnostics.empty(); }
    // One "file:line:col: error: message" line per diagnostic.
    std::string errorText() const;
};

struct CompileOptions {
    // Each body names its file and the line of each statement (debugfile, debugline), so that an
    // error's stack trace tells where it was made. Libraries built into the product go without:
    // their code stays as small and fast as before and holds no build machine's paths.
    bool lineRecords = true;
    // The definitions of the libraries the code runs with ("package.Name", "Name" in the unnamed
    // package). When given, an import must name a definition of these or of the sources, and an
    // import of a whole package a package one of them defines; without it imports go unchecked.
    const std::set<std::string>* knownDefinitions = nullptr;
};

CompileResult compileSources(const std::vector<SourceFile>& files, const CompileOptions& options = {});
