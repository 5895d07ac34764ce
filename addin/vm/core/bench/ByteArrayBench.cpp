// ByteArray's typed reads and writes and AMF3 of one message object, each beside a peer:
// - ByteArrayWrite / ByteArrayRead: 1024 big-endian ints and 1024 doubles from position 0,
//   beside Node's Buffer (writeInt32BE, writeDoubleBE, readInt32BE, readDoubleBE on a Buffer
//   of the same size) under /usr/bin/node;
// - Amf3Write / Amf3Read: the message {id, name, score, nested {x, y}, label}, beside npm's
//   @astronautlabs/amf under Node (pinned in tests/data/amf3/package.json and installed into
//   the build tree on first run), which writes the object with sealed traits where ours writes
//   it dynamic, and reads its own bytes back (it reads no dynamic members); and the read beside
//   the RTMP library's AMF3 parser over our bytes.
// Node runs each case in one process after a warm-up pass and reports nanoseconds per step; the
// ratio table sets ours beside each peer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchToplevel.h"
#include "PairingReporter.h"
#include "vm/core/Domain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ByteArray.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/memory/GCRoot.h"
#include "zmpconnector/amf3.h"

using namespace zmp;

namespace {

constexpr int kValues = 1024;
// Node's steps per case: AMF3 steps take about a hundred times longer than the byte ones.
constexpr int kNodeByteSteps = 200000;
constexpr int kNodeAmfSteps = 5000;

const char kNodeScript[] = R"(
import "reflect-metadata";
import amf from '@astronautlabs/amf';
const V = amf.AMF3.Value;
const [which, steps] = [process.argv[2], Number(process.argv[3])];
const N = 1024;
const buffer = Buffer.alloc(N * 12);
const message = {id: 1234.5, name: 'quenth-benchmark', score: 0.75, nested: {x: 'left', y: 'right'}, label: 'one message'};
const bytes = Buffer.from(V.object(message).serialize());
const cases = {
  ByteArrayWrite: i => { let p = 0; for (let k = 0; k < N; ++k) { p = buffer.writeInt32BE(i + k, p); p = buffer.writeDoubleBE(k * 0.5, p); } return p; },
  ByteArrayRead: () => { let p = 0, s = 0; for (let k = 0; k < N; ++k) { s += buffer.readInt32BE(p) + buffer.readDoubleBE(p + 4); p += 12; } return s; },
  Amf3Write: () => V.object(message).serialize().length,
  Amf3Read: () => V.deserialize(bytes).value.id,
};
)";

// The peer's folder in the build tree: the pinned package installed once, and the script.
bool preparePeer() {
    static const bool ready = [] {
        const std::string dir = AMF3_PEER_DIR;
        const std::string marker = dir + "/node_modules/@astronautlabs/amf/package.json";
        if (access(marker.c_str(), R_OK) != 0) {
            const std::string install = "mkdir -p '" + dir + "' && cp '" AMF3_PEER_PACKAGE "' '" + dir +
                                        "/package.json' && npm install --prefix '" + dir +
                                        "' --no-audit --no-fund --silent >/dev/null 2>&1";
            if (std::system(install.c_str()) != 0) return false;
        }
        std::ofstream(dir + "/bench.mjs") << kNodeScript << kNodeStepTimer;
        return true;
    }();
    return ready;
}

void PeerNode(benchmark::State& state, const char* which) {
    if (!preparePeer()) {
        state.SkipWithError("npm could not install the AMF3 peer");
        return;
    }
    const int steps = std::string(which).rfind("Amf3", 0) == 0 ? kNodeAmfSteps : kNodeByteSteps;
    const std::string command =
        "/usr/bin/node " + std::string(AMF3_PEER_DIR) + "/bench.mjs " + which + " " + std::to_string(steps);
    timeNodeSteps(state, command);
}

// One collector, engine and toplevel for the whole run; the message object and the arrays are
// held by a root.
struct World {
    World() {
        TestZvmCore* core = engine.core();
        held = std::make_unique<Held>(engine.gc());
        bootBenchToplevel(core, model, *held);
        held->message = makeMessage();
        // Collected arrays: their storage's view lists live in the collected heap.
        held->values = new (engine.gc()) ByteArray(core);
        held->amf = new (engine.gc()) ByteArray(core);
        AmfWriter(&held->amf->data(), held->toplevel).write(held->message);
    }
    ~World() {
        held.reset();
        model.reset();
        engine.destroyCore();
    }
    Atom text(const char* s) { return engine.core()->internConstantString(s)->toAtom(); }
    Atom makeMessage() {
        ZvmCore* core = engine.core();
        auto* objects = static_cast<ObjectClass*>(held->toplevel->objectClass());
        ZvmObject* nested = objects->createInstance();
        held->nested = nested;
        nested->setAtomProperty(text("x"), text("left"));
        nested->setAtomProperty(text("y"), text("right"));
        ZvmObject* message = objects->createInstance();
        held->messageObject = message;
        message->setAtomProperty(text("id"), core->doubleToAtom(1234.5));
        message->setAtomProperty(text("name"), text("quenth-benchmark"));
        message->setAtomProperty(text("score"), core->doubleToAtom(0.75));
        message->setAtomProperty(text("nested"), nested->toAtom());
        message->setAtomProperty(text("label"), text("one message"));
        return message->toAtom();
    }

    struct Held : zvm::GCRoot {
        explicit Held(zvm::GC* gc) : zvm::GCRoot(gc, this, sizeof *this) {}
        Domain* domain = nullptr;
        Toplevel* toplevel = nullptr;
        void* script = nullptr;
        ZvmObject* nested = nullptr;
        ZvmObject* messageObject = nullptr;
        Atom message = 0;
        ByteArray* values = nullptr;
        ByteArray* amf = nullptr;
    };
    TestEngine engine;
    std::unique_ptr<TraitsTypeModel> model;
    std::unique_ptr<Held> held;
};

World& world() {
    static World w;
    return w;
}

void OursByteArrayWrite(benchmark::State& state) {
    ByteArrayData& d = world().held->values->data();
    uint32_t i = 0;
    for (auto _ : state) {
        d.setPosition(0);
        for (int k = 0; k < kValues; ++k) {
            d.writeU32(i + static_cast<uint32_t>(k));
            d.writeDouble(k * 0.5);
        }
        benchmark::DoNotOptimize(d.position());
        ++i;
    }
}

void OursByteArrayRead(benchmark::State& state) {
    ByteArrayData& d = world().held->values->data();
    d.setPosition(0);
    for (int k = 0; k < kValues; ++k) {
        d.writeU32(static_cast<uint32_t>(k));
        d.writeDouble(k * 0.5);
    }
    for (auto _ : state) {
        d.setPosition(0);
        double sum = 0;
        for (int k = 0; k < kValues; ++k) sum += static_cast<int32_t>(d.readU32()) + d.readDouble();
        benchmark::DoNotOptimize(sum);
    }
}

void OursAmf3Write(benchmark::State& state) {
    World& w = world();
    ByteArrayData out(w.engine.core(), w.held->toplevel);
    for (auto _ : state) {
        out.setPosition(0);
        AmfWriter(&out, w.held->toplevel).write(w.held->message);
        benchmark::DoNotOptimize(out.position());
    }
}

void OursAmf3Read(benchmark::State& state) {
    World& w = world();
    ByteArrayData& in = w.held->amf->data();
    for (auto _ : state) {
        in.setPosition(0);
        benchmark::DoNotOptimize(AmfReader(&in, w.held->toplevel).read());
    }
}

void PeerZmpAmf3Read(benchmark::State& state) {
    ByteArrayData& in = world().held->amf->data();
    std::vector<uint8_t> bytes(in.bytes(), in.bytes() + in.length());
    for (auto _ : state) {
        std::shared_ptr<IPropertyValue> value;
        const uint32_t used = NsZmpConnector::NsAmf3::CAmf3Parser::parse(
            bytes.data(), static_cast<uint32_t>(bytes.size()), NsZmpConnector::NsAmf::kMaxAmfNesting, value);
        if (used == 0) {
            state.SkipWithError("the RTMP library's parser refused our bytes");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
}

}  // namespace

int main(int argc, char** argv) {
    world();
    benchmark::RegisterBenchmark("OursByteArrayWrite", OursByteArrayWrite);
    benchmark::RegisterBenchmark("OursByteArrayRead", OursByteArrayRead);
    benchmark::RegisterBenchmark("OursAmf3Write", OursAmf3Write);
    benchmark::RegisterBenchmark("OursAmf3Read", OursAmf3Read);
    benchmark::RegisterBenchmark("PeerZmpAmf3Read", PeerZmpAmf3Read);
    for (const char* which : {"ByteArrayWrite", "ByteArrayRead", "Amf3Write", "Amf3Read"}) {
        benchmark::RegisterBenchmark((std::string("PeerNode") + which).c_str(), PeerNode, which)
            ->UseManualTime()
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    PairingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
