// zsc [-o out.abc] [--manifest out.natives] [--depfile file] [--classes classes.txt] [--no-lines] files...
// Compiles the files into one ABC file (a script per file, the last one the entry). Errors go to
// standard error as "file:line:col: error: message"; the exit status is 0, 1 when a source has
// errors or breaks a pin of --classes, 2 for usage and file errors. --no-lines leaves out the file
// and line records (for libraries built into the product). Outputs are rewritten only when their bytes change.
#include "zsc/codegen/NativeManifest.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/driver/ClassPins.h"
#include "zsc/driver/OutputFile.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;

int usage(const std::string& why) {
    std::cerr << "zsc: " << why << "\n"
              << "usage: zsc [-o out.abc] [--manifest out.natives] [--depfile file] [--classes classes.txt] [--no-lines] "
                 "files...\n";
    return kExitUsage;
}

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
    std::string output, manifest, depfile, classes;
    std::vector<std::string> inputs;
    CompileOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "-o") {
            if (!value(output)) return usage("-o needs a file");
        } else if (arg == "--manifest") {
            if (!value(manifest)) return usage("--manifest needs a file");
        } else if (arg == "--depfile") {
            if (!value(depfile)) return usage("--depfile needs a file");
        } else if (arg == "--classes") {
            if (!value(classes)) return usage("--classes needs a file");
        } else if (arg == "--no-lines") {
            options.lineRecords = false;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) inputs.push_back(argv[i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) return usage("no source files");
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
