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

#include "commandline/CommandLine.h"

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

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

int main(int argc, char** argv) {
    using Kind = quenth::CommandOption::Kind;
    quenth::CommandSyntax syntax;
    syntax.program = "zvmrun";
    syntax.synopsis = "zvmrun FILE.zs|FILE.abc [--mode=interp|jit|mixed] [--countdown=N]";
    syntax.description =
        "Runs a program over the real builtin library and writes what its print calls print.\n"
        "Exit statuses: 0 the program ran to its end, 1 compile errors, an uncaught error or a VerifyError,\n"
        "2 usage and file errors.\n";
    quenth::CommandLine line(syntax, {
        {"mode", Kind::kValue, "MODE", "interp (the default), jit or mixed"},
        {"countdown", Kind::kValue, "N", "with --mode=mixed: the calls before a method is compiled"},
    });
    if (!line.parse(argc, argv)) return line.exitStatus();
    auto usage = [&line](const std::string& why) { return line.refused(why); };
    const std::string mode = line.value("mode").value_or("interp");
    const bool countdownGiven = line.has("countdown");
    uint32_t countdown = VmRunMode::kSmallCountdown;
    if (countdownGiven) {
        const std::string digits = *line.value("countdown");
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), countdown);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return usage("the countdown must be a number");
    }
    if (line.words().size() > 1) return usage("one file only");
    const std::string file = line.words().empty() ? std::string() : line.words()[0];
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
