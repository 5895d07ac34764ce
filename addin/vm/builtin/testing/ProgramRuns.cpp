#include "vm/builtin/testing/ProgramRuns.h"

#include <chrono>

#include "testpeers/runprogram.h"
#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/lang/Parser.h"
#include "zsc/strip/JsPrinter.h"

namespace {
using namespace std::chrono_literals;
// Guards against a hung peer only; no speed is measured here.
constexpr auto kRunTimeout = 60s;
}  // namespace

ProgramRun ProgramRuns::inNode(const std::string& name, const std::string& source) {
    ProgramRun run;
    Diagnostics diags(name + ".zs");
    NodePtr tree = parseProgram(source, diags);
    std::string js = diags.empty() ? stripToJavaScript(*tree, diags) : "";
    if (!diags.empty()) {
        run.diagnosis = diags.format();
        return run;
    }
    return javaScriptInNode(js);
}

ProgramRun ProgramRuns::javaScriptInNode(const std::string& js) {
    ProgramRun run;
    quenth::testpeers::ProgramResult r =
        quenth::testpeers::RunProgram({"/usr/bin/node", "-"}, kRunTimeout, std::string(kNodePrintPrelude) + js);
    run.ran = r.exit_code == 0;
    run.output = r.output;
    run.diagnosis = r.Describe() + "\n--- JavaScript ---\n" + js;
    return run;
}
