// zsc [-o out.abc] [--manifest out.natives] [--depfile file] [--classes classes.txt] [--no-lines]
//     [--library file.abc]... files...
// Compiles the files into one ABC file (a script per file, the last one the entry). Errors go to
// standard error as "file:line:col: error: message"; the exit status is 0, 1 when a source has
// errors or breaks a pin of --classes, 2 for usage and file errors. --no-lines leaves out the file
// and line records (for libraries built into the product). Outputs are rewritten only when their bytes change.
// Imports must name definitions of the sources or of the libraries: those --library names, else
// the player's builtin and player libraries of this build when both are there.
#include "zsc/codegen/NativeManifest.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/driver/ClassPins.h"
#include "zsc/driver/LibraryDefinitions.h"
#include "zsc/driver/OutputFile.h"

#include "commandline/CommandLine.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;

// A path in a make rule: spaces, '#' and '$' escaped.
std::string makeEscaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

std::string defaultOutput(const std::string& source) {
    std::string base = source.substr(source.find_last_of('/') + 1);
    size_t dot = base.rfind('.');
    return (dot == std::string::npos || dot == 0 ? base : base.substr(0, dot)) + ".abc";
}

bool write(const std::string& path, const std::string& text) {
    std::string error;
    if (writeIfChanged(path, std::vector<uint8_t>(text.begin(), text.end()), error)) return true;
    std::cerr << "zsc: " << error << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using Kind = quenth::CommandOption::Kind;
    quenth::CommandSyntax syntax;
    syntax.program = "zsc";
    syntax.synopsis =
        "zsc [-o out.abc] [--manifest out.natives] [--depfile file] [--classes classes.txt] [--no-lines] "
        "[--library file.abc]... files...";
    syntax.description =
        "Compiles the files into one ABC file (a script per file, the last one the entry).\n"
        "Exit statuses: 0 compiled, 1 a source has errors or breaks a pin of --classes, 2 usage and file errors.\n";
    quenth::CommandLine line(syntax, {
        {"out", Kind::kValue, "FILE", "the ABC file to write (default the last source's name with .abc)", 'o'},
        {"manifest", Kind::kValue, "FILE", "also write the native manifest of the compiled classes"},
        {"depfile", Kind::kValue, "FILE", "also write a make rule of the output's sources"},
        {"classes", Kind::kValue, "FILE", "check the classes against the pins of FILE"},
        {"no-lines", Kind::kFlag, "", "leave out the file and line records (for libraries built into the product)"},
        {"library", Kind::kValue, "FILE", "an ABC file of a library the code runs with, whose definitions it may import"},
    });
    if (!line.parse(argc, argv)) return line.exitStatus();
    std::string output = line.value("out").value_or(""), manifest = line.value("manifest").value_or("");
    std::string depfile = line.value("depfile").value_or(""), classes = line.value("classes").value_or("");
    const std::vector<std::string>& inputs = line.words();
    CompileOptions options;
    options.lineRecords = !line.has("no-lines");
    if (inputs.empty()) return line.refused("no source files");
    if (output.empty()) output = defaultOutput(inputs.back());

    auto read = [](const std::string& path, std::string& text) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "zsc: cannot read " << path << "\n";
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    };
    std::vector<ClassPin> pins;
    if (!classes.empty()) {
        std::string text, error;
        if (!read(classes, text)) return kExitUsage;
        if (!readClassPins(text, classes, pins, error)) {
            std::cerr << error << "\n";
            return kExitErrors;
        }
    }
    // The libraries whose definitions the sources may import.
    std::vector<std::string> libraries = line.values("library");
    const bool named = !libraries.empty();
    bool checkImports = named;
#if defined(ZSC_BUILTIN_ABC) && defined(ZSC_PLAYER_ABC)
    if (libraries.empty()) {
        libraries = {ZSC_BUILTIN_ABC, ZSC_PLAYER_ABC};
        // A build that has not made them yet (they are compiled by this program) checks nothing.
        checkImports = std::ifstream(libraries[0]) && std::ifstream(libraries[1]);
    }
#endif
    std::set<std::string> known;
    if (checkImports) {
        for (const std::string& path : libraries) {
            std::string text, error;
            if (!read(path, text)) return kExitUsage;
            if (readLibraryDefinitions(std::vector<uint8_t>(text.begin(), text.end()), known, error)) continue;
            // The build's own libraries that cannot be read leave the imports unchecked.
            if (!named) {
                checkImports = false;
                break;
            }
            std::cerr << "zsc: " << path << " is not an ABC file: " << error << "\n";
            return kExitUsage;
        }
        if (checkImports) options.knownDefinitions = &known;
    }
    std::vector<SourceFile> sources;
    for (const std::string& path : inputs) {
        sources.push_back({path, {}});
        if (!read(path, sources.back().text)) return kExitUsage;
    }
    CompileResult result = compileSources(sources, options);
    if (result.ok()) result.diagnostics = checkClassPins(result.classes, pins, classes);
    if (!result.ok()) {
        std::cerr << result.errorText();
        return kExitErrors;
    }
    std::string error;
    if (!writeIfChanged(output, result.abc, error)) {
        std::cerr << "zsc: " << error << "\n";
        return kExitUsage;
    }
    if (!manifest.empty() && !write(manifest, result.manifest)) return kExitUsage;
    if (!depfile.empty()) {
        std::string rule = makeEscaped(output) + ":";
        for (const std::string& path : inputs) rule += " " + makeEscaped(path);
        if (!classes.empty()) rule += " " + makeEscaped(classes);
        if (!write(depfile, rule + "\n")) return kExitUsage;
    }
    return 0;
}
