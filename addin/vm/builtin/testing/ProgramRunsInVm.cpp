// The VM half of ProgramRuns: it needs no outside peer, so builds without the test peers
// (the fuzzing configuration) have it too.
#include "vm/builtin/testing/ProgramRuns.h"
#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/codegen/ScriptCompiler.h"

ProgramRun ProgramRuns::inVm(const std::string& name, const std::string& source, const VmRunMode& mode) {
    ProgramRun run;
    CompileResult compiled =
        compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude}, {name + ".zs", source}});
    if (!compiled.ok()) {
        run.diagnosis = compiled.errorText();
        return run;
    }
    VmRun r = VmProgramWorld::run(compiled.abc, mode, &run.nativesEntered);
    run.ran = r.ran;
    run.compiledMethods = r.compiledMethods;
    run.interpretedMethods = r.interpretedMethods;
    run.output = r.output;
    run.diagnosis = r.fault;
    return run;
}
