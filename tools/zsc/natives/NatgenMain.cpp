// zvmnatgen --abc <file.abc> --manifest <file.natives> --classes <classes.txt> [--natives <natives.map>]
//           --name <namespace> [--symbol <abc symbol>] --include <header as included>
//           --header <out.h> --source <out.cpp>
// Writes the native tables of a builtin library (see NativeGenerator.h). Input errors go to
// standard error as "file:line: error: message" with exit status 1; usage and file errors exit 2.
// Outputs are rewritten only when their bytes change.
#include "zsc/driver/OutputFile.h"
#include "zsc/natives/NativeGenerator.h"

#include "commandline/CommandLine.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;

bool isIdentifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

bool slurp(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return !in.bad();
}

bool write(const std::string& path, const std::string& text) {
    std::string error;
    if (writeIfChanged(path, std::vector<uint8_t>(text.begin(), text.end()), error)) return true;
    std::cerr << "zvmnatgen: " << error << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using Kind = quenth::CommandOption::Kind;
    quenth::CommandSyntax syntax;
    syntax.program = "zvmnatgen";
    syntax.synopsis = "zvmnatgen --abc f.abc --manifest f.natives --classes classes.txt [--natives natives.map]\n"
                      "                 --name ns [--symbol sym] --include path.h --header out.h --source out.cpp";
    syntax.description =
        "Writes the native tables of a builtin library; outputs are rewritten only when their bytes change.\n"
        "Exit statuses: 0 written, 1 an input has errors (file:line: error: message), 2 usage and file errors.\n";
    syntax.takesWords = false;
    quenth::CommandLine line(syntax, {
        {"abc", Kind::kValue, "FILE", "the library's compiled ABC file (required)"},
        {"manifest", Kind::kValue, "FILE", "the compiler's native manifest (required)"},
        {"classes", Kind::kValue, "FILE", "the class pins (required)"},
        {"natives", Kind::kValue, "FILE", "the natives implemented by hand"},
        {"name", Kind::kValue, "NS", "the namespace of the tables, a C++ identifier (required)"},
        {"symbol", Kind::kValue, "SYM", "the symbol of the embedded ABC, a C++ identifier"},
        {"include", Kind::kValue, "PATH", "the header as the source includes it (required)"},
        {"header", Kind::kValue, "FILE", "the header to write (required)"},
        {"source", Kind::kValue, "FILE", "the source to write (required)"},
    });
    if (!line.parse(argc, argv)) return line.exitStatus();
    std::map<std::string, std::string> opts;
    for (const char* name : {"abc", "manifest", "classes", "natives", "name", "symbol", "include", "header", "source"})
        if (auto value = line.value(name)) opts[std::string("--") + name] = *value;
    for (const char* required : {"--abc", "--manifest", "--classes", "--name", "--include", "--header", "--source"})
        if (!opts.count(required)) return line.refused(std::string(required) + " is required");

    if (!isIdentifier(opts["--name"])) return line.refused("--name needs a C++ identifier");
    if (opts.count("--symbol") && !isIdentifier(opts["--symbol"])) return line.refused("--symbol needs a C++ identifier");
    NativeGeneratorInput in;
    in.name = opts["--name"];
    in.abcSymbol = opts["--symbol"];
    in.headerInclude = opts["--include"];
    in.abcFile = opts["--abc"];
    in.manifestFile = opts["--manifest"];
    in.pinsFile = opts["--classes"];
    in.implementedFile = opts["--natives"];
    std::string abc, manifest, pins, implemented;
    for (auto [path, into] : {std::pair{in.abcFile, &abc}, {in.manifestFile, &manifest}, {in.pinsFile, &pins},
                              {in.implementedFile, &implemented}}) {
        if (path.empty()) continue;
        if (!slurp(path, *into)) {
            std::cerr << "zvmnatgen: cannot read " << path << "\n";
            return kExitUsage;
        }
    }
    in.abc.assign(abc.begin(), abc.end());
    std::string error;
    if (!readNativeManifest(manifest, in.manifestFile, in.manifest, error, &in.manifestLines) ||
        !readClassPins(pins, in.pinsFile, in.pins, error) ||
        !readImplementedNatives(implemented, in.implementedFile, in.implemented, error)) {
        std::cerr << error << "\n";
        return kExitErrors;
    }
    NativeGeneratorOutput out;
    if (!generateNatives(in, out, error)) {
        std::cerr << error << "\n";
        return kExitErrors;
    }
    if (!write(opts["--header"], out.header) || !write(opts["--source"], out.source)) return kExitUsage;
    return 0;
}
