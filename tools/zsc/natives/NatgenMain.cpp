// zvmnatgen --abc <file.abc> --manifest <file.natives> --classes <classes.txt> [--natives <natives.map>]
//           --name <namespace> [--symbol <abc symbol>] --include <header as included>
//           --header <out.h> --source <out.cpp>
// Writes the native tables of a builtin library (see NativeGenerator.h). Input errors go to
// standard error as "file:line: error: message" with exit status 1; usage and file errors exit 2.
// Outputs are rewritten only when their bytes change.
#include "zsc/driver/OutputFile.h"
#include "zsc/natives/NativeGenerator.h"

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

int usage(const std::string& why) {
    std::cerr << "zvmnatgen: " << why << "\n"
              << "usage: zvmnatgen --abc f.abc --manifest f.natives --classes classes.txt [--natives natives.map]\n"
                 "                 --name ns [--symbol sym] --include path.h --header out.h --source out.cpp\n";
    return kExitUsage;
}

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
    std::map<std::string, std::string> opts;
    const char* known[] = {"--abc", "--manifest", "--classes", "--natives", "--name",
                           "--symbol", "--include", "--header", "--source"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool ok = false;
        for (const char* k : known) ok = ok || arg == k;
        if (!ok) return usage("unknown argument " + arg);
        if (i + 1 >= argc) return usage(arg + " needs a value");
        opts[arg] = argv[++i];
    }
    for (const char* required : {"--abc", "--manifest", "--classes", "--name", "--include", "--header", "--source"})
        if (!opts.count(required)) return usage(std::string(required) + " is required");

    if (!isIdentifier(opts["--name"])) return usage("--name needs a C++ identifier");
    if (opts.count("--symbol") && !isIdentifier(opts["--symbol"])) return usage("--symbol needs a C++ identifier");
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
