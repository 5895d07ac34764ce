// Decoding a generated ABC file of about 10 MB (50,000 methods with bodies, 5,000 classes) in
// MB/s, beside a pass that only walks the same file's fields, decoding each u30 and skipping
// the rest: the ceiling for any reader of the format. Prints both rates and their ratio, and
// the time to resolve the file's types (supertypes, bindings, slot layout, signatures) per class.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"
#include "vm/opcodes/OpcodeTable.h"
#include "vm/opcodes/OperandDecoder.h"
#include "zsc/abc/AbcBuilder.h"

namespace {

constexpr int kClasses = 5000;
constexpr int kMethodsPerClass = 8;  // plus the two initialisers: 50,000 methods

struct GeneratedFile {
    std::vector<uint8_t> bytes;
    std::vector<AbcEncoding> encodings;  // of every field, in file order
};

const GeneratedFile& generated() {
    static const GeneratedFile file = [] {
        AbcBuilder abc;
        std::vector<uint8_t> code;
        code.push_back(kOp_getlocal_0);
        code.push_back(kOp_pushscope);
        for (int i = 0; i < 60; ++i) {
            code.push_back(kOp_pushbyte);
            code.push_back(static_cast<uint8_t>(i));
            code.push_back(kOp_pop);
        }
        code.push_back(kOp_returnvoid);
        auto method = [&] {
            uint32_t m = abc.method(AbcMethod{{0, abc.publicName("int")}, 0, 0, 0, {}, {}});
            abc.body(AbcBody{m, {}, {}, {}, 0, code, {}, {}});
            return m;
        };
        uint32_t init = method();
        std::vector<AbcTrait> scriptTraits;
        for (int c = 0; c < kClasses; ++c) {
            std::string name = "C" + std::to_string(c);
            AbcInstance instance;
            instance.name = abc.publicName(name);
            instance.init = method();
            for (int m = 0; m < kMethodsPerClass; ++m) {
                instance.traits.push_back(AbcTrait::method(abc.publicName(name + "_m" + std::to_string(m)), method()));
            }
            instance.traits.push_back(AbcTrait::slot(abc.publicName(name + "_s"), abc.publicName("int")));
            uint32_t index = abc.addClass(instance, AbcClass{method(), {}});
            scriptTraits.push_back(AbcTrait::klass(instance.name, index));
        }
        abc.script(AbcScript{init, scriptTraits});
        AbcFields fields = abc.fields();
        GeneratedFile out;
        out.bytes = fields.bytes();
        for (const AbcField& f : fields.list()) out.encodings.push_back(f.encoding);
        return out;
    }();
    return file;
}

// One collector, engine, type model and builtin library for the whole run.
struct World {
    World() {
        core = engine.core();
        model = std::make_unique<TraitsTypeModel>(core);
        rooted = std::make_unique<zvm::GCRoot>(engine.gc(), held, sizeof held);
        held[0] = root = Domain::newDomain(core, nullptr);
        held[1] = loadTestBuiltins(core, root);
    }
    TestEngine engine;
    TestZvmCore* core;
    std::unique_ptr<TraitsTypeModel> model;
    Domain* root;
    void* held[2] = {};
    std::unique_ptr<zvm::GCRoot> rooted;
};

World& world() {
    static World* w = new World();  // left to the process's end: the engine outlives every pool
    return *w;
}

void OursDecode(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = generated().bytes;
    World& w = world();
    for (auto _ : state) {
        // A domain of its own each time, so every class is defined anew and nothing of the last
        // file stays rooted.
        Domain* domain = Domain::newDomain(w.core, w.root);
        benchmark::DoNotOptimize(
            AbcDecoder::decode(w.core, AbcBuffer{bytes.data(), bytes.size()}, nullptr, domain, nullptr, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void PeerDecode(benchmark::State& state) {
    const GeneratedFile& file = generated();
    for (auto _ : state) {
        const uint8_t* at = file.bytes.data();
        const uint8_t* end = at + file.bytes.size();
        uint32_t sum = 0;
        uint32_t value = 0;
        for (AbcEncoding encoding : file.encodings) {
            switch (encoding) {
            case kEncU30:
                if (!readU30(&at, end, &value)) at = end;
                sum += value;
                break;
            case kEncU8: at += 1; break;
            case kEncU16: at += 2; break;
            case kEncD64: at += 8; break;
            case kEncBytes:
                at += value;  // a string's or a body's bytes: their length was the u30 before
                break;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
}

// Every class's instance and class type resolved, on a freshly decoded file each time.
void ResolveTypes(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = generated().bytes;
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        Domain* domain = Domain::newDomain(w.core, w.root);
        AbcPool* pool = AbcDecoder::decode(w.core, AbcBuffer{bytes.data(), bytes.size()}, nullptr, domain, nullptr, 0);
        void* held = pool;
        zvm::GCRoot root(w.engine.gc(), &held, sizeof held);
        state.ResumeTiming();
        for (uint32_t c = 0; c < pool->classes().length(); ++c) {
            Traits* classType = pool->classes().get(c);
            classType->itraits()->resolveSignatures(nullptr);
            classType->resolveSignatures(nullptr);
        }
    }
    state.counters["classes"] = kClasses;
}

BENCHMARK(OursDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(ResolveTypes)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    const double megabytes = static_cast<double>(generated().bytes.size()) / 1e6;
    std::printf("file: %.2f MB\n", megabytes);
    const double ours = reporter.medianRealSeconds("OursDecode");
    const double peer = reporter.medianRealSeconds("PeerDecode");
    if (ours > 0 && peer > 0) {
        std::printf("decode %.1f MB/s, u30 walk %.1f MB/s, ratio (walk/decode) %.2f\n", megabytes / ours,
                    megabytes / peer, ours / peer);
    }
    const double resolve = reporter.medianRealSeconds("ResolveTypes");
    if (resolve > 0) std::printf("type resolution %.2f us per class\n", resolve * 1e6 / kClasses);
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "u30 walk");
    return 0;
}
