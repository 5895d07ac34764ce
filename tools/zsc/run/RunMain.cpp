// zvmrun FILE.zs|FILE.abc [--mode=interp|jit|mixed] [--countdown=N]
// Runs a program in a fresh VM world over the real builtin library and writes what its `print`
// calls print to standard output. Source (any file not named *.abc) is compiled in process after
// the one-line `print` prelude; an ABC file runs as it stands, so it must have been compiled with
// that prelude first for `print` to be the host's. Exit status 0 when the program ran to its end,
// 1 for compile errors (the first 20), an uncaught error or a VerifyError (its text, with what its
// id means, on standard error), 2 for usage and file errors.
#include "RunErrors.h"
#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/codegen/ScriptCompiler.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

int usage(const std::string& why) {
    std::cerr << "zvmrun: " << why << "\n"
              << "usage: zvmrun FILE.zs|FILE.abc [--mode=interp|jit|mixed] [--countdown=N]\n";
    return kExitUsage;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    std::string mode = "interp";
    bool countdownGiven = false;
    uint32_t countdown = VmRunMode::kSmallCountdown;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.rfind("--mode=", 0) == 0) {
            mode = arg.substr(7);
        } else if (arg.rfind("--countdown=", 0) == 0) {
            std::string_view digits = arg.substr(12);
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), countdown);
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
                return usage("the countdown must be a number");
            countdownGiven = true;
        } else if (arg.rfind("--", 0) == 0) {
            return usage("unknown option " + std::string(arg));
        } else if (file.empty()) {
            file = arg;
        } else {
            return usage("one file only");
        }
    }
    if (file.empty()) return usage("no file");
    VmRunMode policy;
    if (mode == "interp") {
        policy = VmRunMode::interpreted();
    } else if (mode == "jit") {
        policy = VmRunMode::compileAll();
    } else if (mode == "mixed") {
        policy = VmRunMode::mixed(countdown);
    } else {
        return usage("unknown mode " + mode);
    }
    if (countdownGiven && policy.mode != kRunMixed) return usage("--countdown is for --mode=mixed");

    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "zvmrun: cannot read " << file << "\n";
        return kExitUsage;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> abc;
    if (endsWith(file, ".abc")) {
        abc = std::move(bytes);
    } else {
        CompileResult compiled = compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude},
                                                 {file, std::string(bytes.begin(), bytes.end())}});
        if (!compiled.ok()) {
            const std::size_t shown = std::min(compiled.diagnostics.size(), zvmrun::kMaxCompileErrors);
            for (std::size_t i = 0; i < shown; ++i) std::cerr << compiled.diagnostics[i].format() << "\n";
            if (shown < compiled.diagnostics.size()) {
                std::cerr << "zvmrun: stopped after " << shown << " errors (" << compiled.diagnostics.size() - shown
                          << " more)" << (bytes.empty() || std::find(bytes.begin(), bytes.end(), 0) == bytes.end()
                                               ? std::string()
                                               : "; " + file + " holds NUL bytes: it is no script source")
                          << "\n";
            }
            return kExitFault;
        }
        abc = std::move(compiled.abc);
    }
    VmRun run = VmProgramWorld::run(abc, policy);
    std::cout << run.output << std::flush;
    if (!run.ran) {
        std::cerr << "zvmrun: " << zvmrun::explainedFault(run.fault) << "\n";
        return kExitFault;
    }
    return 0;
}
