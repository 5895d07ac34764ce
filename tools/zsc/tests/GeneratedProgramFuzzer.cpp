// A random program from the input's first eight bytes (the ninth picks the JavaScript subset or
// the whole language), interpreted against every method compiled and mixed with a countdown of 1:
// the same output, the same fault.
#include "vm/builtin/testing/ProgramRuns.h"
#include "zsc/codegen/testing/ProgramGenerator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t seed = 0;
    std::memcpy(&seed, data, size < sizeof seed ? size : sizeof seed);
    bool js = size > 8 && (data[8] & 1) != 0;
    std::string source = ProgramGenerator::generate(seed, js);
    ProgramRun interpreted = ProgramRuns::inVm("fuzz", source, VmRunMode::interpreted());
    for (const VmRunMode& mode : {VmRunMode::compileAll(), VmRunMode::mixed(1)}) {
        ProgramRun run = ProgramRuns::inVm("fuzz", source, mode);
        if (run.ran != interpreted.ran || run.output != interpreted.output || run.diagnosis != interpreted.diagnosis) {
            std::fprintf(stderr, "%s differs from interpreted for seed %llu\n=== program\n%s=== interpreted\n%s%s\n=== %s\n%s%s\n",
                         mode.describe().c_str(), static_cast<unsigned long long>(seed), source.c_str(),
                         interpreted.output.c_str(), interpreted.diagnosis.c_str(), mode.describe().c_str(),
                         run.output.c_str(), run.diagnosis.c_str());
            std::abort();
        }
    }
    return 0;
}
